// The conversation screen's message actions: the context menu, multi-select, forwarding,
// deleting, the more menu and group calls.

#include "app/chat/chat_list.h"
#include "app/chat/chat_page.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/guard.h"
#include "kit/ui/snack_bar.h"

#include <array>

namespace sarn {

namespace {

// Content types that can be forwarded: text, picture, video, file, location, voice, merged
// history, quote.
constexpr std::array<std::int64_t, 8> kForwardable = {101, 102, 104, 105, 109, 103, 107, 114};

bool isPending(const chatcore::Message &m) {
    return m.clientMsgID.value_or(std::string()).rfind("pending_", 0) == 0;
}

} // namespace

bool ChatPage::_forwardable(const Message &m) const {
    const std::string id = m.clientMsgID.value_or(std::string());
    if (id.rfind("pending_", 0) == 0 || _revoked.count(id)) return false;
    const auto type = m.contentType.value_or(0);
    return std::find(kForwardable.begin(), kForwardable.end(), type) != kForwardable.end();
}

void ChatPage::_enterMulti(const Message &first) {
    _multi = true;
    _selected.clear();
    if (_forwardable(first)) _selected.insert(first.clientMsgID.value_or(std::string()));
    rebuild();
}

void ChatPage::_exitMulti() {
    _multi = false;
    _selected.clear();
    rebuild();
}

void ChatPage::_toggleSelected(const Message &m) {
    if (!_multi || !_forwardable(m)) return;
    const std::string id = m.clientMsgID.value_or(std::string());
    if (!_selected.erase(id)) _selected.insert(id);
    rebuildAppBar();
    rebuildBottom();
    _list->reload();
}

kit::Task<> ChatPage::_forward(std::vector<Message> messages) {
    if (messages.empty() || !screens().forward) co_return;
    QPointer<ChatPage> self(this);
    auto picking = screens().forward(this, int(messages.size()), std::nullopt, std::nullopt, false);
    const std::optional<ForwardResult> picked = co_await std::move(picking);
    KIT_GUARD(self);
    if (!picked) co_return;
    std::stable_sort(messages.begin(), messages.end(), [](const Message &a, const Message &b) {
        return a.sendTime.value_or(0) < b.sendTime.value_or(0);
    });
    const QString mergeTitle =
        groupID ? tl("群聊的聊天记录")
                : tl("{0}和{1}的聊天记录",
                     {ImService::I().nickname.toStdString(), _title().toStdString()});
    // Taken now: the outcome is shown even if this screen closes meanwhile.
    QPointer<kit::SnackBarHost> host(kit::SnackBarHost::of(this));
    if (_multi) _exitMulti();
    std::vector<ImService::ForwardTarget> targets;
    for (const FwdTarget &t : picked->targets)
        targets.push_back({t.groupID, t.name, t.userID});
    QString outcome = tl("已转发");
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
    std::erase_if(_messages,
                  [&](const Message &m) { return m.clientMsgID && gone.count(*m.clientMsgID); });
    _multi = false;
    _selected.clear();
    rebuild();
    kit::launch(ImService::I().refreshConversations(), "conversation refresh");
}

kit::Task<> ChatPage::_startGroupCall(bool) {
    // Starting a group call needs the invitee picker of the calls feature.
    co_return;
}

std::vector<chatcore::Message> ChatPage::_pendingReactions() const {
    // Reactions are not folded into chips yet, so none waits to be seen.
    return {};
}

bool ChatPage::_canReact(const Message &) const {
    // Emoji replies are not offered until reactions show as chips under their targets.
    return false;
}

void ChatPage::_emojiReply(const Message &) {}

void ChatPage::_joinGroupCall() {
    // Joining a running group call needs the group call screen of the calls feature.
}

void ChatPage::_onLongPress(const Message &m, QPoint globalPos) {
    if (isPending(m)) return;
    std::vector<kit::MenuEntry> entries;
    if (_forwardable(m)) entries.push_back({tl("多选"), kit::Value("multi")});
    if (m.clientMsgID && _conversationID)
        entries.push_back({tl("删除"), kit::Value("delete"), true});
    if (entries.empty()) return;
    _menuMsgId = m.clientMsgID;
    _list->reload();
    QPointer<ChatPage> self(this);
    kit::launch(
        [](QPointer<ChatPage> page, Message message, QPoint at,
           std::vector<kit::MenuEntry> list) -> kit::Task<> {
            auto shown = kit::showPopupMenu(page.data(), at, std::move(list));
            const kit::Value key = co_await std::move(shown);
            KIT_GUARD(page);
            page->_menuMsgId.reset();
            page->_list->reload();
            if (key == kit::Value("multi")) page->_enterMulti(message);
            if (key == kit::Value("delete")) kit::launch(page->_deleteMsgs({message}), "delete");
        }(self, m, globalPos, std::move(entries)),
        "message menu");
}

} // namespace sarn
