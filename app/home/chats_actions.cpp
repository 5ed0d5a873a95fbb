// The actions of the conversation list: opening a conversation, the row menu and the "+" menu.
#include "app/desktop/chat_pane.h"
#include "app/home/chats_tab.h"
#include "app/home/conversation_model.h"
#include "app/ui/icons.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/ui/theme.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/guard.h"
#include "kit/ui/snack_bar.h"

#include <QToolButton>

namespace sarn {

namespace {

// A missing id and an empty one both come out as none, so callers may pass "" for an absent id.
std::optional<QString> idOf(const std::optional<std::string> &id) {
    if (!id || id->empty()) return std::nullopt;
    return QString::fromStdString(*id);
}

chatcore::ConversationManager &manager() {
    return chatcore::ChatCore::iMManager().conversationManager;
}

} // namespace

// Uses the snack bar host found for this tab, or makes one on its window. It works on the live
// widget, so the coroutines below check their pointer to the tab before calling it.
void ChatsTab::showError(std::exception_ptr error) {
    auto *host = kit::SnackBarHost::of(this);
    if (!host) host = new kit::SnackBarHost(window());
    host->show(tl(QStringLiteral("操作失败：{0}"), {friendlyError(error).toStdString()}));
}

void ChatsTab::_open(int row) {
    // A row outside the model, -1 included, opens nothing.
    if (row < 0 || row >= _model->rowCount()) return;
    const auto &c = _model->at(row);
    kit::launch(openChatPane(this, conversationOpenTitle(c), idOf(c.userID), idOf(c.groupID)),
                "open conversation");
}

// Shows the row menu and passes the choice to `_runAction`. The strings "read", "pin", "mute",
// "hide" and "del" link the two and must match in both.
kit::Task<> ChatsTab::_contextMenu(int row, QPoint globalPos) {
    if (row < 0 || row >= _model->rowCount()) co_return;
    // The row may move or go while the menu is open: the action works on this copy.
    const chatcore::ConversationInfo c = _model->at(row);
    const bool pinned = c.isPinned.value_or(false);
    // Any option other than 0 counts as muted, and so does a missing one count as 0. A
    // conversation set to 1 therefore offers to unmute, which writes 0.
    const bool muted = c.recvMsgOpt.value_or(0) != 0;
    std::vector<kit::MenuEntry> entries;
    if (c.unreadCount > 0) entries.push_back({tl(QStringLiteral("标为已读")), "read"});
    entries.push_back(
        {pinned ? tl(QStringLiteral("取消置顶")) : tl(QStringLiteral("置顶")), "pin"});
    entries.push_back(
        {muted ? tl(QStringLiteral("取消免打扰")) : tl(QStringLiteral("消息免打扰")), "mute"});
    entries.push_back({tl(QStringLiteral("隐藏会话")), "hide"});
    entries.push_back({tl(QStringLiteral("删除会话")), "del", true});
    // The tab can be deleted while the menu is open; this pointer then turns null, whereas `this`
    // would dangle.
    QPointer<ChatsTab> self(this);
    auto menu = kit::showPopupMenu(this, globalPos, std::move(entries));
    const kit::Value chosen = co_await std::move(menu);
    KIT_GUARD(self);
    if (!chosen.is_string()) co_return;
    const QString action = QString::fromStdString(chosen.get<std::string>());
    // `pinned` and `muted` are the values the labels were made from, so the action does what the
    // chosen label said even if the conversation has changed since.
    auto run =
        _runAction(self, action, c.conversationID, QString::fromStdString(c.userID.value_or("")),
                   QString::fromStdString(c.groupID.value_or("")), pinned, muted);
    co_await std::move(run);
}

// Takes everything by value, because the arguments have to outlive the waits inside. "hide" and
// "del" go to methods that report their own failures; "pin" and "mute" share the handling at the
// end.
kit::Task<> ChatsTab::_runAction(QPointer<ChatsTab> self, QString action, std::string id,
                                 QString userID, QString groupID, bool pinned, bool muted) {
    auto &im = ImService::I();
    const QString conversationID = QString::fromStdString(id);
    if (action == QLatin1String("read")) {
        // The group id comes first here, and `idOf` turns the "" made by `_contextMenu` back into
        // none.
        auto mark =
            im.markRead(conversationID, idOf(groupID.toStdString()), idOf(userID.toStdString()));
        co_await std::move(mark);
        co_return;
    }
    if (action == QLatin1String("hide")) {
        auto hide = _hide(self, conversationID);
        co_await std::move(hide);
        co_return;
    }
    if (action == QLatin1String("del")) {
        auto del = _delete(self, conversationID);
        co_await std::move(del);
        co_return;
    }
    std::exception_ptr failure;
    try {
        if (action == QLatin1String("pin")) {
            auto pin = manager().pinConversation(id, !pinned);
            co_await std::move(pin);
        } else if (action == QLatin1String("mute")) {
            // Muting writes 2 and unmuting writes 0; `_contextMenu` reads both back through its
            // test against 0.
            auto set = manager().setConversationRecvMessageOpt(id, muted ? 0 : 2);
            co_await std::move(set);
        }
        // Reached only when the change went through. A failing refresh is reported like a failed
        // change, though the pin or mute has already been made.
        auto refresh = im.refreshConversations();
        co_await std::move(refresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) self->showError(failure);
}

// Hides without asking first, unlike `_delete`. If the tab goes during the wait, the call still
// runs on and only the error message is dropped.
kit::Task<> ChatsTab::_hide(QPointer<ChatsTab> self, QString conversationID) {
    std::exception_ptr failure;
    try {
        auto hide = ImService::I().hideConversation(conversationID);
        co_await std::move(hide);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) self->showError(failure);
}

kit::Task<> ChatsTab::_delete(QPointer<ChatsTab> self, QString conversationID) {
    // The dialog needs the tab as its parent, so without one nothing is asked and nothing deleted.
    if (!self) co_return;
    auto ask = kit::showMessageDialog(
        self.data(), QString(),
        tl(QStringLiteral("删除这个会话和聊天记录？只清除你这边，对方不受影响。")),
        {{tl(QStringLiteral("取消")), false}, {tl(QStringLiteral("删除")), true, true}});
    const kit::Value answer = co_await std::move(ask);
    // Only an explicit true deletes. Cancel gives false, and any other result, or a tab that went
    // while the dialog was open, also ends here.
    if (answer != kit::Value(true) || !self) co_return;
    std::exception_ptr failure;
    try {
        auto del = ImService::I().deleteConversation(conversationID);
        co_await std::move(del);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) self->showError(failure);
}

// Offers only the entries whose function is set in `screens()`; with neither set, no menu opens.
kit::Task<> ChatsTab::_plusMenu() {
    std::vector<kit::MenuEntry> entries;
    if (screens().startCreateGroup)
        entries.push_back({tl(QStringLiteral("发起群聊")), "group", false,
                           icon(IconKind::chatOutline, colors::brand)});
    if (screens().promptStartChat)
        entries.push_back({tl(QStringLiteral("添加同事")), "add", false,
                           icon(IconKind::personAdd, colors::brand)});
    if (entries.empty()) co_return;
    QPointer<ChatsTab> self(this);
    // The lower left corner of the button in screen coordinates: for a button 40 high, its local
    // point (0, 40).
    const QPoint below = _plus->mapToGlobal(QPoint(0, _plus->height()));
    auto menu = kit::showPopupMenu(this, below, std::move(entries));
    const kit::Value chosen = co_await std::move(menu);
    KIT_GUARD(self);
    if (!chosen.is_string()) co_return;
    // The functions are tested again because they may have been unset while the menu was open. Any
    // string other than "group" is taken as the second entry.
    if (chosen == "group" && screens().startCreateGroup) {
        auto step = screens().startCreateGroup(self.data());
        co_await std::move(step);
    } else if (chosen != "group" && screens().promptStartChat) {
        auto step = screens().promptStartChat(self.data());
        co_await std::move(step);
    }
}

} // namespace sarn
