// The conversation screen's link to its info screens: opening them from the app bar, and
// what comes back (a message to jump to, a cleared history, blocking and reporting the peer).
#include "app/chat/chat_page.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "app/ui/text_dialogs.h"
#include "kit/ui/guard.h"
#include "kit/ui/snack_bar.h"

namespace sarn {

namespace {

// Falls back to a new host built on the window of w when the lookup finds none, so callers can
// show a message without checking for null.
kit::SnackBarHost *snackBarsOf(QWidget *w) {
    if (auto *host = kit::SnackBarHost::of(w)) return host;
    return new kit::SnackBarHost(w->window());
}

} // namespace

void ChatPage::_moreMenu() { kit::launch(_openInfo(), "chat info"); }

// Waits for the info screen to close, then acts on what it hands back. A group takes the first
// branch and ends there; a single chat needs a peer id, and an unset screen factory ends either
// path quietly.
kit::Task<> ChatPage::_openInfo() {
    QPointer<ChatPage> self(this);
    if (groupID) {
        if (!screens().groupInfo) co_return;
        auto shown = screens().groupInfo(this, *groupID, _title(), _conversationID);
        std::optional<Message> picked = co_await std::move(shown);
        KIT_GUARD(self);
        // Reloaded however the group screen was left, even when no message was picked.
        kit::launch(_loadMemberCount(), "member count");
        if (picked) kit::launch(_gotoMessage(*picked), "goto message");
        co_return;
    }
    if (!userID || !screens().singleChatInfo) co_return;
    // Copied before the wait, so a report names the peer the screen was opened for.
    const QString peer = *userID;
    auto shown = screens().singleChatInfo(this, peer, _title(), _blocked, _conversationID);
    std::optional<SingleChatInfoResult> result = co_await std::move(shown);
    KIT_GUARD(self);
    if (!result) co_return;
    // A picked message wins over the action: the two are not both carried out.
    if (result->message) {
        kit::launch(_gotoMessage(*result->message), "goto message");
    } else if (result->action == QStringLiteral("cleared")) {
        _messages.clear();
        rebuildList();
    } else if (result->action == QStringLiteral("block")) {
        kit::launch(_toggleBlock(), "block");
    } else if (result->action == QStringLiteral("report")) {
        kit::launch(_report(peer), "report");
    }
}

kit::Task<> ChatPage::_toggleBlock() {
    if (groupID || !userID) co_return;
    QPointer<ChatPage> self(this);
    // Read once before the wait, so the request and the new state agree: false calls block() and
    // then stores true.
    const bool wasBlocked = _blocked;
    try {
        auto change = wasBlocked ? ImService::I().unblock(*userID) : ImService::I().block(*userID);
        co_await std::move(change);
    } catch (...) {
        const QString failure = friendlyError(std::current_exception());
        KIT_GUARD(self);
        snackBarsOf(this)->show(tl(QStringLiteral("操作失败：{0}"), {failure.toStdString()}));
        co_return;
    }
    KIT_GUARD(self);
    // Reached after the request succeeded; a failure returns from the handler with the flag
    // unchanged.
    _blocked = !wasBlocked;
    rebuild();
}

// The peer comes by value because _openInfo launches this and finishes, taking its own copy with
// it.
kit::Task<> ChatPage::_report(QString peer) {
    QPointer<ChatPage> self(this);
    auto asking = askText(this, {tl(QStringLiteral("举报")), QString(),
                                 tl(QStringLiteral("请简述原因（骚扰、诈骗、违法内容等）")), 0, 3,
                                 false, tl(QStringLiteral("提交"))});
    std::optional<QString> reason = co_await std::move(asking);
    if (!reason) co_return;
    // Uses no page member, so the report is still sent if the page closes meanwhile; just the
    // snack bar below needs the page.
    auto sending = TranslatorApi::report(ImService::I().imToken, reason->trimmed(), peer);
    const bool accepted = co_await std::move(sending);
    KIT_GUARD(self);
    snackBarsOf(this)->show(accepted ? tl(QStringLiteral("已提交，我们会尽快处理"))
                                     : tl(QStringLiteral("提交失败，请稍后再试")));
}

} // namespace sarn
