// The conversation screen's message actions: the context menu and what its entries run,
// multi-select, forwarding, deleting, revoking and the group-call hooks.

#include "app/chat/chat_list.h"
#include "app/chat/chat_page.h"
#include "app/chat/chat_reactions.h"
#include "app/chat/composer/chat_composer.h"
#include "app/chat/multi_select.h"
#include "app/chat/message_menu.h"
#include "app/chat/rows/text_bubble.h"
#include "app/l10n/l10n.h"
#include "app/media/media_saver.h"
#include "app/navigation.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "app/translation/ai_consent.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/guard.h"
#include "kit/ui/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>

#include <array>

namespace sarn {

namespace {

// Content types that can be forwarded: text, picture, video, file, location, voice, merged
// history, quote.
constexpr std::array<std::int64_t, 8> kForwardable = {101, 102, 104, 105, 109, 103, 107, 114};

constexpr std::int64_t kRevokeNotice = 2101;

// Searching backwards from position 0 can match at the very start only, so this is a prefix test:
// "pending_12" is pending, "x_pending_12" is not. An absent id reads as empty and so counts as not
// pending.
bool isPending(const chatcore::Message &m) {
    return m.clientMsgID.value_or(std::string()).rfind("pending_", 0) == 0;
}

// The text that copy takes and translate offers: a text's content, a quote's text, else "".
QString menuText(const chatcore::Message &m) {
    const auto type = m.contentType.value_or(0);
    // The element is checked along with the type, since either may come without the other. The
    // empty text that results keeps copy and translate out of the menu.
    if (type == 101 && m.textElem)
        return QString::fromStdString(m.textElem->content.value_or(std::string()));
    if (type == 114 && m.quoteElem)
        return QString::fromStdString(m.quoteElem->text.value_or(std::string()));
    return {};
}

} // namespace

// Also gates the reply and multi-select entries in menuEntries. A message without a content type
// reads as type 0, which is not in the list, and is refused.
bool ChatPage::_forwardable(const Message &m) const {
    const std::string id = m.clientMsgID.value_or(std::string());
    if (id.rfind("pending_", 0) == 0 || _revoked.count(id)) return false;
    const auto type = m.contentType.value_or(0);
    return std::find(kForwardable.begin(), kForwardable.end(), type) != kForwardable.end();
}

// Takes the messages by value: the coroutine runs on long after the caller's list may have gone.
kit::Task<> ChatPage::_forward(std::vector<Message> messages) {
    if (messages.empty() || !screens().forward) co_return;
    QPointer<ChatPage> self(this);
    auto picking = screens().forward(this, int(messages.size()), std::nullopt, std::nullopt, false);
    const std::optional<ForwardResult> picked = co_await std::move(picking);
    // The page can be closed while the picker is open; the QPointer is then null and nothing below
    // may touch members.
    KIT_GUARD(self);
    if (!picked) co_return;
    // Puts the oldest first, whatever order the messages were picked in. Equal times keep their
    // given order, and a message without a time counts as 0 and so leads: 30, 10, none becomes
    // none, 10, 30.
    std::stable_sort(messages.begin(), messages.end(), [](const Message &a, const Message &b) {
        return a.sendTime.value_or(0) < b.sendTime.value_or(0);
    });
    const QString mergeTitle =
        groupID ? tl("群聊的聊天记录")
                : tl("{0}和{1}的聊天记录",
                     {ImService::I().nickname.toStdString(), _title().toStdString()});
    // Taken now: the outcome is shown even if this screen closes meanwhile.
    QPointer<kit::SnackBarHost> host(kit::SnackBarHost::of(this));
    if (_select->active()) _select->exit();
    std::vector<ImService::ForwardTarget> targets;
    for (const FwdTarget &t : picked->targets)
        targets.push_back({t.groupID, t.name, t.userID});
    QString outcome = tl("已转发");
    // No page guard follows the await below, so from there on use locals only. Title, host and
    // targets are gathered beforehand for that reason.
    try {
        auto sending = ImService::I().forwardTo(std::move(messages), std::move(targets),
                                                picked->merge, mergeTitle);
        co_await std::move(sending);
    } catch (...) {
        outcome = tl("转发失败：{0}", {friendlyError(std::current_exception()).toStdString()});
    }
    if (host) host->show(outcome);
}

kit::Task<> ChatPage::_deleteMsgs(std::vector<Message> messages) {
    std::vector<QString> ids;
    for (const auto &m : messages)
        if (m.clientMsgID && !m.clientMsgID->empty() && !isPending(m))
            ids.push_back(QString::fromStdString(*m.clientMsgID));
    if (ids.empty() || !_conversationID) co_return;
    QPointer<ChatPage> self(this);
    const QString text = ids.size() == 1 ? tl("删除这条消息？只删除你这边，对方不受影响。")
                                         : tl("删除选中的 {0} 条消息？只删除你这边，对方不受影响。",
                                              {static_cast<std::int64_t>(ids.size())});
    auto asked = kit::showMessageDialog(
        this, QString(), text,
        {{tl("取消"), kit::Value(false)}, {tl("删除"), kit::Value(true), true}});
    const kit::Value answer = co_await std::move(asked);
    KIT_GUARD(self);
    // Anything but an explicit true counts as a refusal, which covers a dialog closed without a
    // choice.
    if (answer != kit::Value(true)) co_return;
    try {
        auto deleting = ImService::I().deleteMessages(*_conversationID, ids);
        co_await std::move(deleting);
    } catch (...) {
        const QString why = friendlyError(std::current_exception());
        KIT_GUARD(self);
        if (auto *host = kit::SnackBarHost::of(this))
            host->show(tl("操作失败：{0}", {why.toStdString()}));
        co_return;
    }
    KIT_GUARD(self);
    std::set<std::string> gone;
    for (const auto &id : ids)
        gone.insert(id.toStdString());
    // Removed only after the service has succeeded, so a failed deletion leaves the list as it
    // was. Matching goes by id and not by position, since the list may have changed during the two
    // waits; entries without an id stay.
    std::erase_if(_messages,
                  [&](const Message &m) { return m.clientMsgID && gone.count(*m.clientMsgID); });
    _select->exit();
    // Launched and not awaited: the deletion is done by now, and this action need not wait for the
    // conversation list.
    kit::launch(ImService::I().refreshConversations(), "conversation refresh");
}

// Holds its own copy of the message, as the caller's reference may be gone before the service
// answers.
kit::Task<> ChatPage::_revoke(Message message) {
    if (!_conversationID || !message.clientMsgID) co_return;
    QPointer<ChatPage> self(this);
    try {
        auto revoking =
            ImService::I().revoke(*_conversationID, QString::fromStdString(*message.clientMsgID));
        co_await std::move(revoking);
    } catch (...) {
        // The revoked id comes back on the revoke stream; only a failure is this action's.
        const QString why = friendlyError(std::current_exception());
        KIT_GUARD(self);
        _snack(tl("撤回失败：{0}", {why.toStdString()}));
    }
}

kit::Task<> ChatPage::_startGroupCall(bool) {
    if (!groupID) co_return;
    QPointer<ChatPage> self(this);
    auto asking = TranslatorApi::gcallStatus(ImService::I().imToken, *groupID);
    const std::optional<kit::Value> status = co_await std::move(asking);
    KIT_GUARD(self);
    if (status && status->is_object() && status->value("active", kit::Value(false)) == true) {
        _joinGroupCall();
        co_return;
    }
    // Inviting members to a new call needs the group-call picker and service of the calls
    // feature; they take over from here.
}

void ChatPage::_joinGroupCall() {
    // Joining a running group call is the calls feature's group-call service.
}

// Entries appear in the order they are added, and each key must have a branch in runMenuAction or
// picking it does nothing. Leaving "save" aside, an own text message with both ids, in a known
// conversation and not revoked, gets copy, reply, forward, multi, revoke and delete.
std::vector<kit::MenuEntry> ChatPage::menuEntries(const Message &m) const {
    std::vector<kit::MenuEntry> out;
    if (isPending(m)) return out;
    const QString text = menuText(m);
    const bool own = mine(m);
    const bool forwardable = _forwardable(m);
    const std::string id = m.clientMsgID.value_or(std::string());
    const auto add = [&out](const QString &label, const char *key, bool red = false) {
        out.push_back({label, kit::Value(key), red, {}});
    };
    if (!text.isEmpty()) add(tl("复制"), "copy");
    // Needs a server id on top: a message without one can be forwarded but not quoted.
    if (forwardable && !m.serverMsgID.value_or(std::string()).empty()) add(tl("回复"), "reply");
    if (!own && _reacts->canReact(m)) add(tl("表情回复"), "react");
    if (forwardable) add(tl("转发"), "forward");
    if (forwardable) add(tl("多选"), "multi");
    if (!own && !text.isEmpty() && AiConsent::I().enabled()) add(tl("翻译"), "translate");
    if (const auto label = MediaSaver::label(m)) add(*label, "save");
    if (own && !id.empty() && _conversationID && !_revoked.count(id) &&
        m.contentType.value_or(0) != kRevokeNotice)
        add(tl("撤回"), "revoke", true);
    // Wider than revoke: other people's messages and revoked ones can be deleted too, because this
    // removes them on the user's own side.
    if (!id.empty() && _conversationID) add(tl("删除"), "delete", true);
    return out;
}

void ChatPage::_onLongPress(const Message &m, QPoint globalPos) {
    std::vector<kit::MenuEntry> entries = menuEntries(m);
    if (entries.empty()) return;
    // Needs the entry count, so it must run before the entries are moved into the coroutine below.
    const QPoint at = messageMenuAt(this, globalPos, int(entries.size()));
    // Remembers which message has its menu open and redraws the list; the coroutine below resets
    // it and redraws again once the menu closes.
    _menuMsgId = m.clientMsgID;
    _list->reload();
    QPointer<ChatPage> self(this);
    // The lambda captures nothing on purpose. Parameters are copied into the coroutine's frame,
    // while captures would live in the temporary lambda and dangle after the first suspension.
    kit::launch(
        [](QPointer<ChatPage> page, Message message, QPoint at,
           std::vector<kit::MenuEntry> list) -> kit::Task<> {
            auto shown = kit::showPopupMenu(page.data(), at, std::move(list));
            const kit::Value key = co_await std::move(shown);
            KIT_GUARD(page);
            page->_menuMsgId.reset();
            page->_list->reload();
            // A menu dismissed without a choice yields no string, so no action runs. `message` is
            // the frame's own copy and stays valid for the whole call.
            if (key.is_string()) page->runMenuAction(key.get<std::string>(), message);
        }(self, m, at, std::move(entries)),
        "message menu");
}

// `m` is good for the length of this call only, so every coroutine launched here that needs the
// message must take a copy.
void ChatPage::runMenuAction(const std::string &key, const Message &m) {
    if (key == "copy") {
        const DeskSelection &sel = _deskSel();
        // A desktop selection is copied only if it lies in this very message and is not empty. A
        // selection left in another bubble is ignored and the whole text is taken.
        const bool selected = sel.clientMsgID && m.clientMsgID &&
                              *sel.clientMsgID == *m.clientMsgID && !sel.text.isEmpty();
        QGuiApplication::clipboard()->setText(selected ? sel.text : menuText(m));
    } else if (key == "reply") {
        _composer->startReply(m);
    } else if (key == "react") {
        kit::launch(_reacts->emojiReply(m), "emoji reply");
    } else if (key == "forward") {
        kit::launch(_forward({m}), "forward");
    } else if (key == "multi") {
        // Offered for forwardable messages only: the mode starts with this one selected.
        _select->enter(m);
    } else if (key == "translate") {
        _translate(m);
    } else if (key == "save") {
        // Parameters in place of captures, as in _onLongPress. Unlike forwarding, the outcome is
        // shown only if this page is still open.
        kit::launch(
            [](QPointer<ChatPage> self, Message message) -> kit::Task<> {
                auto saving = MediaSaver::save(std::move(message));
                const QString outcome = co_await std::move(saving);
                KIT_GUARD(self);
                self->_snack(outcome);
            }(QPointer<ChatPage>(this), m),
            "save");
    } else if (key == "revoke") {
        kit::launch(_revoke(m), "revoke");
    } else if (key == "delete") {
        kit::launch(_deleteMsgs({m}), "delete");
    }
}

} // namespace sarn
