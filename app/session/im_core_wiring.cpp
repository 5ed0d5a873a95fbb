/*
 * Starts the IM core, routes its events into ImService and keeps the state that sign-in depends
 * on. `ensureInit` installs the listeners; from then on connection events go through `setConn`,
 * while messages, conversations and losses of the session go to the service's own handlers. Apart
 * from that, the class remembers which user and token the core is signed in with, and the latest
 * sign-out of the core, so that `settle` can wait for it.
 */
#include "app/session/im_core_wiring.h"

#include "app/config.h"
#include "app/session/auth_diag.h"
#include "app/session/im_service.h"
#include "chatcore_kit/src/chat_core.h"
#include "platform/paths.h"

namespace sarn {

namespace {

constexpr std::int64_t kSdkLogoutLimitMs = 10'000;
// After a connection was up once, "connecting" shows only when it lasts this long.
constexpr std::int64_t kGraceMs = 10'000;

chatcore::IMManager &im() { return chatcore::ChatCore::iMManager(); }

std::string std_(const QString &s) { return s.toStdString(); }

// Both the core's failure and the time limit end in the catch, so whoever awaits this sign-out
// simply continues.
kit::Task<> sdkLogoutLimited() {
    try {
        auto inner = im().logout();
        auto limited = kit::withTimeout(std::move(inner), kSdkLogoutLimitMs);
        co_await std::move(limited);
    } catch (...) {
        // The next sign-in starts over whatever the core answered.
    }
}

} // namespace

kit::Task<> ImCoreWiring::ensureInit() {
    // `ready` turns true only after the last listener is set. If a step throws, the next call
    // therefore runs the whole sequence again from the start. Calls must not overlap, because a
    // second one would pass this check while the first is still waiting.
    if (ready) co_return;
    ImService &s = _service;
    // The app's own data folder, closed to other users: the documents folder is often
    // synchronised to the cloud, and the core keeps the message database and its logs here.
    const QString dir = platform::Paths::privateData(QStringLiteral("imcore")) + QLatin1Char('/');

    // The listeners keep `this` and a reference to the service, so both must live for as long as
    // the core can deliver events.
    chatcore::OnConnectListener connect;
    connect.onConnectFailed = [this](std::optional<std::int64_t> code, std::optional<std::string>) {
        onConnectFailed(code);
    };
    connect.onConnectSuccess = [this] { onConnectSuccess(); };
    connect.onConnecting = [this] { setConn(ConnState::connecting); };
    // The three ways to lose the session differ only in the reason passed on. The handler is a
    // coroutine and the callback is not, so it is launched rather than awaited.
    connect.onKickedOffline = [&s] {
        kit::launch(s._onSdkLost(QStringLiteral("kicked")), "lost session");
    };
    connect.onUserTokenExpired = [&s] {
        kit::launch(s._onSdkLost(QStringLiteral("expired")), "lost session");
    };
    connect.onUserTokenInvalid = [&s] {
        kit::launch(s._onSdkLost(QStringLiteral("invalid")), "lost session");
    };
    // The connection listener goes in with the initialisation itself, so connection events have a
    // receiver from the start; the other listeners follow once it has succeeded.
    auto init =
        im().initSDK(std_(Config::imApi()), std_(dir), connect, std_(dir), std_(Config::imWs()));
    co_await std::move(init);

    chatcore::OnAdvancedMsgListener msg;
    msg.onRecvNewMessage = [&s](const chatcore::Message &m) { s._onMessage(m); };
    msg.onRecvOnlineOnlyMessage = [&s](const chatcore::Message &m) { s._onMessage(m); };
    // The flag marks the message as offline catch-up, which keeps it apart from those that arrive
    // live.
    msg.onRecvOfflineNewMessage = [&s](const chatcore::Message &m) { s._onMessage(m, true); };
    // One event can carry several receipts. Each goes out as its own list of ids, and a receipt
    // with a missing or empty list is dropped.
    msg.onRecvC2CReadReceipt = [&s](const std::vector<chatcore::ReadReceiptInfo> &list) {
        for (const auto &r : list)
            if (r.msgIDList && !r.msgIDList->empty()) s.readReceipts().add(*r.msgIDList);
    };
    msg.onNewRecvMessageRevoked = [&s](const chatcore::RevokedInfo &info) {
        if (info.clientMsgID) s.revoked().add(*info.clientMsgID);
    };
    auto setMsg = im().messageManager.setAdvancedMsgListener(msg);
    co_await std::move(setMsg);

    chatcore::OnConversationListener conv;
    // The event carries the changed conversations themselves; reloading all of them for each
    // would cost thousands of times more in a long list.
    conv.onConversationChanged = [&s](const auto &list) { s._onConversations(list); };
    conv.onNewConversation = [&s](const auto &list) { s._onConversations(list); };
    conv.onTotalUnreadMessageCountChanged = [&s](std::int64_t total) {
        kit::launch(s._syncBadge(total), "badge");
    };
    // A finished sync proves that the server answers, so it also lifts a state of connecting or
    // failed to connected.
    conv.onSyncServerFinish = [this, &s](std::optional<bool>) {
        if (s.connState != ConnState::connected) setConn(ConnState::connected);
        kit::launch(s.syncBadgeFromTotal(), "badge sync");
    };
    auto setConv = im().conversationManager.setConversationListener(conv);
    co_await std::move(setConv);

    chatcore::OnGroupListener group;
    // Changed group details raise the tick for views that watch it, and also reload the list;
    // joining or leaving a group only reloads the list.
    group.onGroupInfoChanged = [&s](const chatcore::GroupInfo &) {
        s.groupsTick.setValue(s.groupsTick.value() + 1);
        kit::launch(s.refreshConversations(), "refresh");
    };
    group.onJoinedGroupAdded = [&s](const chatcore::GroupInfo &) {
        kit::launch(s.refreshConversations(), "refresh");
    };
    group.onJoinedGroupDeleted = [&s](const chatcore::GroupInfo &) {
        kit::launch(s.refreshConversations(), "refresh");
    };
    auto setGroup = im().groupManager.setGroupListener(group);
    co_await std::move(setGroup);

    ready = true;
}

void ImCoreWiring::onConnectFailed(std::optional<std::int64_t> code) {
    AuthDiag::I().record(QStringLiteral("conn"), QStringLiteral("failed"), {.code = code});
    setConn(ConnState::failed);
}

void ImCoreWiring::onConnectSuccess() {
    // From here on, a later change to connecting starts the grace timer in `setConn`.
    _service.wasOnline = true;
    AuthDiag::I().record(QStringLiteral("conn"), QStringLiteral("ok"), {});
    setConn(ConnState::connected);
    kit::launch(_service._syncPending(), "pending sync");
}

// A repeated state returns early and leaves a running timer alone, so a second connecting event 4
// s into the 10 s does not start the time over. A real change cancels the timer.
void ImCoreWiring::setConn(ConnState state) {
    if (state == _service.connState) return;
    // Stored before notifying, so that listeners read the new state.
    _service.connState = state;
    _service.notifyListeners();
    _graceTimer.reset();
    if (state == ConnState::connecting && _service.wasOnline) {
        _graceTimer = kit::Clock::I().oneShot(kGraceMs, [this] {
            if (_service.connState == ConnState::connecting) setConn(ConnState::connected);
        });
    }
}

void ImCoreWiring::forgetUser() {
    _userID.reset();
    _token.reset();
}

void ImCoreWiring::signedInWith(const QString &userID, const QString &token) {
    _userID = userID;
    _token = token;
}

bool ImCoreWiring::isSignedInWith(const QString &userID, const QString &token) const {
    // An empty optional equals no string, not even an empty one, so after `forgetUser` this is
    // false for every pair.
    return _userID == userID && _token == std::optional<QString>(token);
}

kit::Task<> ImCoreWiring::reset() {
    // Forgetting comes before the wait: while the sign-out runs, `isSignedInWith` must not report
    // the old user as still usable.
    forgetUser();
    kit::SharedFuture<> running(sdkLogoutLimited());
    // Stored before awaiting, so that a concurrent `settle` joins this same sign-out instead of
    // missing it.
    _reset = running;
    auto wait = running.get();
    co_await std::move(wait);
}

// The counterpart of `reset` for callers that do not wait: the sign-out is kept in `_reset`, and
// `settle` awaits it later.
void ImCoreWiring::beginSignOut() {
    _reset = kit::SharedFuture<>(sdkLogoutLimited());
    forgetUser();
}

kit::Task<> ImCoreWiring::settle() {
    // Empty only until the first sign-out. `_reset` is not cleared afterwards, so later calls get
    // the future of the latest sign-out again, finished or not.
    if (!_reset) co_return;
    try {
        auto pending = _reset->get();
        co_await std::move(pending);
    } catch (...) {
    }
}

} // namespace sarn
