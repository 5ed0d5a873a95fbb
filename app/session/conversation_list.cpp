#include "app/session/conversation_list.h"

#include "app/session/message_intake.h"
#include "app/session/push_service.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/clock.h"
#include "kit/errors.h"
#include "kit/value.h"

#include <QDebug>

namespace sarn {

namespace {

constexpr std::int64_t kBadgeRetryMs = 2'000;
constexpr int kBadgeLastAttempt = 4;

chatcore::ConversationManager &conversations() {
    return chatcore::ChatCore::iMManager().conversationManager;
}

bool isSystemAccount(const chatcore::ConversationInfo &c) {
    return c.userID == std::optional<std::string>(MessageIntake::kAdminID);
}

} // namespace

kit::Task<> ConversationList::refresh() {
    std::vector<chatcore::ConversationInfo> all;
    std::exception_ptr failure;
    try {
        auto t = conversations().getAllConversationList();
        all = co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qDebug().noquote() << "refreshConversations skipped:"
                           << QString::fromStdString(kit::describe(failure));
        co_return;
    }
    std::vector<chatcore::ConversationInfo> kept;
    kept.reserve(all.size());
    for (auto &c : all)
        if (!isSystemAccount(c)) kept.push_back(c);
    items = std::move(kept);
    for (const auto &c : all) {
        if (isSystemAccount(c) && c.unreadCount >= 1 && !_systemMarking)
            markSystemRead(QString::fromStdString(c.conversationID));
    }
    if (_changed) _changed();
}

void ConversationList::markSystemRead(QString conversationID) {
    _systemMarking = true;
    auto run = [](ConversationList *self, QString id) -> kit::Task<> {
        auto t = self->markRead(std::move(id), std::nullopt, std::nullopt);
        co_await std::move(t);
        self->_systemMarking = false;
    };
    kit::launch(run(this, std::move(conversationID)), "admin mark read");
}

std::int64_t ConversationList::totalUnread() const {
    std::int64_t total = 0;
    for (const auto &c : items)
        total += c.unreadCount;
    return total;
}

kit::Task<> ConversationList::markRead(QString conversationID, std::optional<QString> groupID,
                                       std::optional<QString> userID) {
    std::exception_ptr failure;
    try {
        auto mark = conversations().markConversationMessageAsRead(conversationID.toStdString());
        co_await std::move(mark);
        auto clear = PushService::I().clearConversation(groupID, userID);
        co_await std::move(clear);
        auto again = refresh();
        co_await std::move(again);
        auto badge = syncBadgeFromTotal();
        co_await std::move(badge);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qDebug().noquote() << "markRead failed:" << QString::fromStdString(kit::describe(failure));
}

kit::Task<> ConversationList::syncBadgeFromTotal(int attempt) {
    std::exception_ptr failure;
    try {
        auto query = conversations().getTotalUnreadMsgCount();
        const kit::Value answer = co_await std::move(query);
        bool ok = false;
        const std::int64_t total = QString::fromStdString(kit::textOf(answer)).toLongLong(&ok);
        auto sync = syncBadge(ok ? total : 0);
        co_await std::move(sync);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    qDebug().noquote() << QStringLiteral("badge: query total failed (attempt %1): ").arg(attempt) +
                              QString::fromStdString(kit::describe(failure));
    if (attempt >= kBadgeLastAttempt || !_signedIn()) co_return;
    auto wait = kit::Clock::I().delay(kBadgeRetryMs);
    co_await std::move(wait);
    if (!_signedIn()) co_return;
    auto again = syncBadgeFromTotal(attempt + 1);
    co_await std::move(again);
}

kit::Task<> ConversationList::syncBadge(std::int64_t total) {
    // This platform has no app-icon badge; the taskbar badge follows totalUnread elsewhere.
    qDebug().noquote() << QStringLiteral("badge: total=%1 iconSupported=false").arg(total);
    std::exception_ptr failure;
    try {
        auto t = chatcore::ChatCore::iMManager().messageManager.setAppBadge(total);
        co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qDebug().noquote() << "badge server sync failed:"
                           << QString::fromStdString(kit::describe(failure));
}

} // namespace sarn
