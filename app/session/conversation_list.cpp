#include "app/session/conversation_list.h"

#include "app/session/message_intake.h"
#include "app/session/push_service.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/clock.h"
#include "kit/errors.h"
#include "kit/value.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace sarn {

// The badge total of every unread change: a line for the developer, off in an optimised
// (release) build.
#ifdef NDEBUG
Q_LOGGING_CATEGORY(lcBadge, "sarn.badge", QtInfoMsg)
#else
Q_LOGGING_CATEGORY(lcBadge, "sarn.badge")
#endif

namespace {

constexpr std::int64_t kBadgeRetryMs = 2'000;
constexpr int kBadgeLastAttempt = 4;

chatcore::ConversationManager &conversations() {
    return chatcore::ChatCore::iMManager().conversationManager;
}

bool isSystemAccount(const chatcore::ConversationInfo &c) {
    return c.userID == std::optional<std::string>(MessageIntake::kAdminID);
}

// The positions (offset by `base`) of the window whose conversations are new (-1 in `from`) or
// not on one longest run of old positions that rises along the window: moving just those turns
// the old order into the new one.
std::vector<int> outOfOrder(const std::vector<int> &from, int base) {
    // Patience sorting: tails[k] is the window index ending the best rising run of length k + 1
    // found so far; back links rebuild the run.
    std::vector<int> tails;
    std::vector<int> before(from.size(), -1);
    for (int j = 0; j < int(from.size()); ++j) {
        const int v = from[std::size_t(j)];
        if (v < 0) continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), v, [&](int t, int value) {
            return from[std::size_t(t)] < value;
        });
        if (at != tails.begin()) before[std::size_t(j)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(j);
        else
            *at = j;
    }
    std::vector<bool> onRun(from.size(), false);
    for (int j = tails.empty() ? -1 : tails.back(); j >= 0; j = before[std::size_t(j)])
        onRun[std::size_t(j)] = true;
    std::vector<int> out;
    for (int j = 0; j < int(from.size()); ++j)
        if (!onRun[std::size_t(j)]) out.push_back(base + j);
    return out;
}

} // namespace

kit::Task<> ConversationList::refresh() { return _reloads.request(); }

kit::Task<> ConversationList::reload() {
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
        if (!isSystemAccount(c)) kept.push_back(std::move(c));
    replace(std::move(kept));
    for (const auto &c : all)
        markSystemReadIfUnread(c);
    if (_changed) _changed();
}

void ConversationList::markSystemReadIfUnread(const chatcore::ConversationInfo &c) {
    if (isSystemAccount(c) && c.unreadCount >= 1 && !_systemMarking)
        markSystemRead(QString::fromStdString(c.conversationID));
}

bool comesBefore(const chatcore::ConversationInfo &a, const chatcore::ConversationInfo &b) {
    const bool pinnedA = a.isPinned.value_or(false);
    const bool pinnedB = b.isPinned.value_or(false);
    if (pinnedA != pinnedB) return pinnedA;
    return a.latestMsgSendTime.value_or(0) > b.latestMsgSendTime.value_or(0);
}

void ConversationList::apply(const std::vector<chatcore::ConversationInfo> &arrived) {
    ConversationChanges changes;
    changes.revision = _changes.revision + 1;
    // Each record the event placed, and whether it was held before with other content.
    std::unordered_map<const chatcore::ConversationInfo *, bool> touched;
    for (const auto &c : arrived) {
        if (isSystemAccount(c)) {
            markSystemReadIfUnread(c);
            continue;
        }
        chatcore::ConversationInfo *record = nullptr;
        bool differs = false;
        if (const auto held = _byId.find(c.conversationID); held != _byId.end()) {
            record = held->second;
            _items.erase(std::find(_items.begin(), _items.end(), record));
            _total -= record->unreadCount;
            differs = !sameConversation(*record, c);
            if (differs) *record = c;
        } else {
            _records.push_back(std::make_unique<chatcore::ConversationInfo>(c));
            record = _records.back().get();
            _byId.emplace(c.conversationID, record);
        }
        _total += record->unreadCount;
        // Before the ones it ties with: it changed last.
        const auto at = std::partition_point(_items.begin(), _items.end(), [&](const auto *item) {
            return comesBefore(*item, *record);
        });
        auto &seen = touched[record];
        seen = seen || differs;
        _items.insert(at, record);
    }
    const auto note = [&](int position, bool differs) {
        changes.placed.push_back(position);
        if (differs) changes.updated.push_back(position);
    };
    if (touched.size() * 16 < _items.size()) {
        for (const auto &[record, differs] : touched) {
            const auto at = std::find(_items.begin(), _items.end(), record);
            note(int(at - _items.begin()), differs);
        }
        std::sort(changes.placed.begin(), changes.placed.end());
        std::sort(changes.updated.begin(), changes.updated.end());
    } else {
        for (std::size_t i = 0; i < _items.size(); ++i)
            if (const auto it = touched.find(_items[i]); it != touched.end())
                note(int(i), it->second);
    }
    _changes = std::move(changes);
    if (_changed) _changed();
}

bool sameConversation(const chatcore::ConversationInfo &a, const chatcore::ConversationInfo &b) {
    const auto sameLatest = [](const std::optional<chatcore::Message> &x,
                               const std::optional<chatcore::Message> &y) {
        if (x.has_value() != y.has_value()) return false;
        return !x || (x->clientMsgID == y->clientMsgID && x->contentType == y->contentType &&
                      x->status == y->status && x->sendTime == y->sendTime &&
                      x->isRead == y->isRead && x->hasReadTime == y->hasReadTime);
    };
    return a.conversationID == b.conversationID && a.unreadCount == b.unreadCount &&
           a.latestMsgSendTime == b.latestMsgSendTime && a.recvMsgOpt == b.recvMsgOpt &&
           a.isPinned == b.isPinned && a.conversationType == b.conversationType &&
           a.userID == b.userID && a.groupID == b.groupID && a.showName == b.showName &&
           a.faceURL == b.faceURL && a.draftText == b.draftText &&
           a.draftTextTime == b.draftTextTime && a.isPrivateChat == b.isPrivateChat &&
           a.burnDuration == b.burnDuration && a.isMsgDestruct == b.isMsgDestruct &&
           a.msgDestructTime == b.msgDestructTime && a.ex == b.ex &&
           a.isNotInGroup == b.isNotInGroup && a.groupAtType == b.groupAtType &&
           sameLatest(a.latestMsg, b.latestMsg);
}

void ConversationList::replace(std::vector<chatcore::ConversationInfo> next) {
    ConversationChanges changes;
    changes.revision = _changes.revision + 1;
    const auto &old = _items;
    const int n = int(old.size());
    const int m = int(next.size());
    // The ends that kept their ids in place need no lookup: a new message usually lifts one
    // conversation to the top, leaving the window between short.
    int lo = 0;
    while (lo < n && lo < m && old[std::size_t(lo)]->conversationID == next[lo].conversationID)
        ++lo;
    int oldHi = n;
    int newHi = m;
    while (oldHi > lo && newHi > lo &&
           old[std::size_t(oldHi - 1)]->conversationID == next[newHi - 1].conversationID) {
        --oldHi;
        --newHi;
    }
    // Where each conversation of the new window was in the old list, -1 when it is new.
    std::vector<int> from(std::size_t(newHi - lo), -1);
    if (lo < newHi || lo < oldHi) {
        std::unordered_map<std::string_view, int> oldAt;
        oldAt.reserve(std::size_t(oldHi - lo));
        for (int i = lo; i < oldHi; ++i)
            oldAt.emplace(old[std::size_t(i)]->conversationID, i);
        std::vector<bool> kept(std::size_t(oldHi - lo), false);
        for (int j = lo; j < newHi; ++j) {
            const auto it = oldAt.find(next[std::size_t(j)].conversationID);
            if (it == oldAt.end()) continue;
            from[std::size_t(j - lo)] = it->second;
            kept[std::size_t(it->second - lo)] = true;
        }
        for (int i = lo; i < oldHi; ++i)
            if (!kept[std::size_t(i - lo)])
                changes.removed.push_back(old[std::size_t(i)]->conversationID);
        changes.placed = outOfOrder(from, lo);
    }
    for (int j = 0; j < m; ++j) {
        const int i = j < lo ? j : j >= newHi ? j - newHi + oldHi : from[std::size_t(j - lo)];
        if (i >= 0 && !sameConversation(*old[std::size_t(i)], next[std::size_t(j)]))
            changes.updated.push_back(j);
    }
    std::int64_t total = 0;
    std::vector<std::unique_ptr<chatcore::ConversationInfo>> records;
    records.reserve(next.size());
    ConversationItems::Store items;
    items.reserve(next.size());
    _byId.clear();
    _byId.reserve(next.size());
    for (auto &c : next) {
        total += c.unreadCount;
        records.push_back(std::make_unique<chatcore::ConversationInfo>(std::move(c)));
        items.push_back(records.back().get());
        // A list with one id twice keeps the first for events.
        _byId.emplace(items.back()->conversationID, items.back());
    }
    _records = std::move(records);
    _items = std::move(items);
    _changes = std::move(changes);
    _total = total;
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
    qCDebug(lcBadge).noquote() << QStringLiteral("badge: total=%1 iconSupported=false").arg(total);
    std::exception_ptr failure;
    try {
        auto t = chatcore::ChatCore::iMManager().messageManager.setAppBadge(total);
        co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every unread change syncs the badge: a server that keeps refusing is reported once, until
    // a sync works again.
    if (failure && !_badgeSyncFailing)
        qWarning().noquote() << "badge server sync failed:"
                             << QString::fromStdString(kit::describe(failure));
    _badgeSyncFailing = failure != nullptr;
}

} // namespace sarn
