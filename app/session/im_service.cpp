#include "app/session/im_service.h"

#include "app/calls/call_messages.h"
#include "app/calls/call_service.h"
#include "app/calls/group_call_service.h"
#include "app/config.h"
#include "app/desktop/open_router.h"
#include "app/stores/announcements.h"
#include "app/session/auth_diag.h"
#include "app/session/auth_errors.h"
#include "app/media/chime.h"
#include "app/stores/people.h"
#include "app/stores/portals.h"
#include "app/stores/sent_files.h"
#include "app/stores/remarks.h"
#include "app/session/session_store.h"
#include "app/session/token_probe.h"
#include "app/side_server/translator_api.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/errors.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>

namespace sarn {

namespace {

constexpr std::int64_t kSdkLogoutLimitMs = 10'000;
constexpr std::int64_t kPushUnregisterLimitMs = 8'000;
constexpr std::int64_t kLangWriteLimitMs = 15'000;
constexpr std::int64_t kGraceMs = 10'000;
constexpr std::int64_t kAmbiguousRetryMs = 10'000;
constexpr std::int64_t kRecoverBaseMs = 5'000;
constexpr int kRecoverLastAttempt = 4;
constexpr std::int64_t kBadgeRetryMs = 2'000;
constexpr int kBadgeLastAttempt = 4;
constexpr std::int64_t kNudgeAfterMs = 20'000;
constexpr std::int64_t kHistoryPage = 40;
constexpr std::int64_t kSdkCodeRepeatLogin = 10102;
// Server ids remembered for the conversation check of translations.
constexpr std::size_t kOriginMemory = 20'000;

ImService *&instanceSlot() {
    static ImService *service = nullptr;
    return service;
}

// Instances replaced by resetForTest stay reachable: coroutines of a finished test may still
// hold them.
std::vector<ImService *> &retired() {
    static auto *list = new std::vector<ImService *>(); // never destroyed, like the instances
    return *list;
}

chatcore::IMManager &im() { return chatcore::ChatCore::iMManager(); }

std::string std_(const QString &s) { return s.toStdString(); }

bool isCustom(const chatcore::Message &m) {
    const auto type = m.contentType.value_or(0);
    return type == 110 || type == 119 || type == 120;
}

std::string customData(const chatcore::Message &m) {
    if (m.customElem && m.customElem->data) return *m.customElem->data;
    return {};
}

// The conversation a message belongs to: its group, or the unordered pair of the two users.
std::string conversationKeyOf(const chatcore::Message &m) {
    if (m.groupID && !m.groupID->empty()) return "g:" + *m.groupID;
    std::string a = m.sendID.value_or(std::string());
    std::string b = m.recvID.value_or(std::string());
    if (b < a) std::swap(a, b);
    return "u:" + a + "|" + b;
}

kit::Task<chatcore::UserInfo> profileOnly(std::string userID) {
    chatcore::UserInfo info;
    info.userID = std::move(userID);
    co_return info;
}

kit::Task<> sdkLogoutLimited() {
    try {
        auto inner = im().logout();
        auto limited = kit::withTimeout(std::move(inner), kSdkLogoutLimitMs);
        co_await std::move(limited);
    } catch (...) {
        // The next sign-in starts over whatever the core answered.
    }
}

kit::Task<> pushUnregisterLimited(QString token) {
    try {
        auto inner = TranslatorApi::pushUnregister(std::move(token));
        auto limited = kit::withTimeout(std::move(inner), kPushUnregisterLimitMs);
        co_await std::move(limited);
    } catch (...) {
    }
}

kit::Task<> runHook(std::function<kit::Task<>()> hook) {
    try {
        auto t = hook();
        co_await std::move(t);
    } catch (...) {
        // A failing sign-out hook must not keep the others or the sign-out from running.
    }
}

kit::Task<> ignoreFailure(kit::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// One diagnostics event. Only phases, results, categories and numbers: never a token.
struct Diag {
    std::optional<QString> category;
    std::optional<std::int64_t> code;
    std::exception_ptr error;
    std::optional<std::int64_t> ms;
};

void diag(const char *phase, const char *result, const Diag &d = {}) {
    AuthDiag::I().record(QString::fromLatin1(phase), QString::fromLatin1(result),
                         {.category = d.category, .code = d.code, .error = d.error, .ms = d.ms});
}

std::int64_t elapsedSince(std::int64_t start) { return kit::Clock::I().monotonic() - start; }

} // namespace

const char *nameOf(ConnState state) {
    switch (state) {
    case ConnState::connecting:
        return "connecting";
    case ConnState::connected:
        return "connected";
    case ConnState::failed:
        return "failed";
    }
    return "?";
}

const char *nameOf(RestoreOutcome outcome) {
    switch (outcome) {
    case RestoreOutcome::restored:
        return "restored";
    case RestoreOutcome::needLogin:
        return "needLogin";
    case RestoreOutcome::retry:
        return "retry";
    }
    return "?";
}

PushService &PushService::I() {
    static PushService service;
    return service;
}

kit::Task<> PushService::register_() { co_return; }

kit::Task<> PushService::clearConversation(std::optional<QString>, std::optional<QString>) {
    co_return;
}

kit::Task<> PushService::clearDelivered() { co_return; }

ImService &ImService::I() {
    auto &slot = instanceSlot();
    if (!slot) slot = new ImService(); // lives to the end of the process
    return *slot;
}

void ImService::resetForTest() {
    auto &slot = instanceSlot();
    if (slot) {
        slot->_recoverTimer.reset();
        slot->_graceTimer.reset();
        retired().push_back(slot);
    }
    slot = new ImService();
}

// --- Sign-in ---------------------------------------------------------------------------------

kit::Task<> ImService::login(Session session, QString lang) {
    const QString key = session.userID + QLatin1Char('\n') + session.imToken;
    if (!(_loginFuture && _loginKey == key)) {
        const std::uint64_t generation = ++_loginGeneration;
        auto previous = _loginFuture;
        kit::SharedFuture<> mine(_loginChain(previous, session, lang, generation));
        // A sign-in that already ended (it cleared itself) must not be kept as in flight.
        if (!mine.isCompleted() && _loginGeneration == generation) {
            _loginFuture = mine;
            _loginKey = key;
        }
        auto done = mine.get();
        co_await std::move(done);
        co_return;
    }
    auto shared = _loginFuture->get();
    co_await std::move(shared);
}

kit::Task<> ImService::_loginChain(std::optional<kit::SharedFuture<>> previous, Session session,
                                   QString lang, std::uint64_t generation) {
    if (previous) {
        auto before = ignoreFailure(previous->get());
        co_await std::move(before);
    }
    std::exception_ptr failure;
    try {
        auto t = _loginImpl(std::move(session), std::move(lang));
        co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    if (_loginGeneration == generation) {
        _loginFuture.reset();
        _loginKey.reset();
    }
    if (failure) std::rethrow_exception(failure);
}

kit::Task<> ImService::_loginImpl(Session session, QString lang) {
    const std::int64_t start = kit::Clock::I().monotonic();
    if (_sdkReset) {
        auto pending = ignoreFailure(_sdkReset->get());
        co_await std::move(pending);
    }
    this->lang = lang;

    std::exception_ptr failure;
    try {
        auto init = _ensureSdkInit();
        co_await std::move(init);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        diag("login.sdkinit", "fail", {.error = failure, .ms = elapsedSince(start)});
        std::rethrow_exception(failure);
    }

    std::optional<std::int64_t> status;
    try {
        auto st = im().getLoginStatus();
        status = co_await std::move(st);
    } catch (...) {
        status.reset();
    }
    const bool sameAsCore =
        _sdkUserID == session.userID && _sdkToken == std::optional<QString>(session.imToken);
    if (status && *status != 1 && !sameAsCore) {
        diag("login.sdkreset", "ok", {.code = *status});
        auto reset = _resetSdk();
        co_await std::move(reset);
    }

    if (userID && *userID != session.userID) {
        _resetLocalState();
        // The previous user is signed out from here on: should this sign-in fail, the app must
        // not keep that user's session beside another user's emptied state.
        _signOutLocally();
        notifyListeners();
    }

    _setConn(ConnState::connecting);

    auto noProfile = std::make_shared<bool>(false);
    chatcore::UserInfo info;
    for (int round = 0;; ++round) {
        failure = nullptr;
        try {
            auto fallback = [noProfile, uid = std_(session.userID)]() {
                *noProfile = true;
                return profileOnly(uid);
            };
            auto signIn = im().login(std_(session.userID), std_(session.imToken), fallback);
            info = co_await std::move(signIn);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) break;
        if (round == 0 && errorCodeOf(failure) == kSdkCodeRepeatLogin) {
            diag("login.sdk", "repeat", {.code = kSdkCodeRepeatLogin});
            auto reset = _resetSdk();
            co_await std::move(reset);
            continue;
        }
        diag("login.sdk", "fail", {.error = failure, .ms = elapsedSince(start)});
        std::rethrow_exception(failure);
    }
    diag("login.sdk", *noProfile ? "ok_noprofile" : "ok", {.ms = elapsedSince(start)});

    nickname = QString::fromStdString(info.nickname.value_or(std::string()));
    faceURL = QString::fromStdString(info.faceURL.value_or(std::string()));
    userID = session.userID;
    imToken = session.imToken;
    _sdkUserID = session.userID;
    _sdkToken = session.imToken;
    _needsRecovery = false;
    _recoverTimer.reset();
    _profilePending = *noProfile;
    _langPending = true;
    notifyListeners();

    failure = nullptr;
    try {
        auto save = SessionStore::save(session, lang);
        co_await std::move(save);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        diag("login.keychain_save", "fail", {.error = failure});
    } else {
        diag("login.keychain_save", "ok");
    }

    kit::launch(_syncPending(), "pending sync");
    auto refresh = refreshConversations();
    co_await std::move(refresh);
    kit::launch(syncBadgeFromTotal(), "badge sync");
    kit::launch(_guard(QStringLiteral("login.push"), PushService::I().register_()), "login.push");
    kit::launch(_guard(QStringLiteral("login.remarks"), Remarks::I().load()), "login.remarks");
    kit::launch(_guard(QStringLiteral("login.sentFiles"), SentFiles::I().load()),
                "login.sentFiles");
}

kit::Task<> ImService::_ensureSdkInit() {
    if (_sdkReady) co_return;
    // The app's own data folder, closed to other users: the documents folder is often
    // synchronised to the cloud, and the core keeps the message database and its logs here.
    const QString dir = platform::Paths::privateData(QStringLiteral("imcore")) + QLatin1Char('/');

    chatcore::OnConnectListener connect;
    connect.onConnectFailed = [this](std::optional<std::int64_t> code, std::optional<std::string>) {
        _onConnectFailed(code);
    };
    connect.onConnectSuccess = [this] { _onConnectSuccess(); };
    connect.onConnecting = [this] { _setConn(ConnState::connecting); };
    connect.onKickedOffline = [this] {
        kit::launch(_onSdkLost(QStringLiteral("kicked")), "lost session");
    };
    connect.onUserTokenExpired = [this] {
        kit::launch(_onSdkLost(QStringLiteral("expired")), "lost session");
    };
    connect.onUserTokenInvalid = [this] {
        kit::launch(_onSdkLost(QStringLiteral("invalid")), "lost session");
    };
    auto init =
        im().initSDK(std_(Config::imApi()), std_(dir), connect, std_(dir), std_(Config::imWs()));
    co_await std::move(init);

    chatcore::OnAdvancedMsgListener msg;
    msg.onRecvNewMessage = [this](const chatcore::Message &m) { _onMessage(m); };
    msg.onRecvOnlineOnlyMessage = [this](const chatcore::Message &m) { _onMessage(m); };
    msg.onRecvOfflineNewMessage = [this](const chatcore::Message &m) { _onMessage(m, true); };
    msg.onRecvC2CReadReceipt = [this](const std::vector<chatcore::ReadReceiptInfo> &list) {
        for (const auto &r : list)
            if (r.msgIDList && !r.msgIDList->empty()) _readReceipts.add(*r.msgIDList);
    };
    msg.onNewRecvMessageRevoked = [this](const chatcore::RevokedInfo &info) {
        if (info.clientMsgID) _revoked.add(*info.clientMsgID);
    };
    auto setMsg = im().messageManager.setAdvancedMsgListener(msg);
    co_await std::move(setMsg);

    chatcore::OnConversationListener conv;
    conv.onConversationChanged = [this](const auto &) {
        kit::launch(refreshConversations(), "refresh");
    };
    conv.onNewConversation = [this](const auto &) {
        kit::launch(refreshConversations(), "refresh");
    };
    conv.onTotalUnreadMessageCountChanged = [this](std::int64_t total) {
        kit::launch(_syncBadge(total), "badge");
    };
    conv.onSyncServerFinish = [this](std::optional<bool>) {
        if (connState != ConnState::connected) _setConn(ConnState::connected);
        kit::launch(syncBadgeFromTotal(), "badge sync");
    };
    auto setConv = im().conversationManager.setConversationListener(conv);
    co_await std::move(setConv);

    chatcore::OnGroupListener group;
    group.onGroupInfoChanged = [this](const chatcore::GroupInfo &) {
        groupsTick.setValue(groupsTick.value() + 1);
        kit::launch(refreshConversations(), "refresh");
    };
    group.onJoinedGroupAdded = [this](const chatcore::GroupInfo &) {
        kit::launch(refreshConversations(), "refresh");
    };
    group.onJoinedGroupDeleted = [this](const chatcore::GroupInfo &) {
        kit::launch(refreshConversations(), "refresh");
    };
    auto setGroup = im().groupManager.setGroupListener(group);
    co_await std::move(setGroup);

    _sdkReady = true;
}

void ImService::_onConnectFailed(std::optional<std::int64_t> code) {
    diag("conn", "failed", {.code = code});
    _setConn(ConnState::failed);
}

void ImService::_onConnectSuccess() {
    wasOnline = true;
    diag("conn", "ok");
    _setConn(ConnState::connected);
    kit::launch(_syncPending(), "pending sync");
}

void ImService::_setConn(ConnState state) {
    if (state == connState) return;
    connState = state;
    notifyListeners();
    _graceTimer.reset();
    if (state == ConnState::connecting && wasOnline) {
        _graceTimer = kit::Clock::I().oneShot(kGraceMs, [this] {
            if (connState == ConnState::connecting) _setConn(ConnState::connected);
        });
    }
}

kit::Task<> ImService::_resetSdk() {
    _sdkUserID.reset();
    _sdkToken.reset();
    kit::SharedFuture<> reset(sdkLogoutLimited());
    _sdkReset = reset;
    auto wait = reset.get();
    co_await std::move(wait);
}

void ImService::_resetLocalState() {
    Remarks::I().reset();
    Portals::I().reset();
    Announcements::I().clear();
    People::I().reset();
    conversations.clear();
    OpenRouter::homeReady = false;
    OpenRouter::pending.reset();
    // Another user's translations and remembered ids must not carry over.
    _forgetMessages();
}

void ImService::_signOutLocally() {
    userID.reset();
    imToken.clear();
    _needsRecovery = false;
    _profilePending = false;
    _langPending = false;
    _recoverTimer.reset();
}

void ImService::_forgetMessages() {
    translations = TranslationStore();
    _translationConversation.clear();
    _seenIds.clear();
    _seenSet.clear();
    _originConversation.clear();
    _originOrder.clear();
}

kit::Task<> ImService::_guard(QString phase, kit::Task<> action) {
    std::exception_ptr failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AuthDiag::I().record(phase, QStringLiteral("fail"), {.error = failure});
}

// --- Pending synchronisation of profile and language -----------------------------------------

kit::Task<> ImService::_syncPending() {
    if (!userID) co_return;
    if (_syncRunning) {
        _syncAgain = true;
        co_return;
    }
    _syncRunning = true;
    try {
        for (;;) {
            _syncAgain = false;
            auto pass = _syncPass();
            co_await std::move(pass);
            if (!_syncAgain || !userID || (!_langPending && !_profilePending)) break;
        }
    } catch (...) {
        _syncRunning = false;
        throw;
    }
    _syncRunning = false;
}

kit::Task<> ImService::_syncPass() {
    if (_langPending) {
        std::exception_ptr failure;
        try {
            const kit::Value ex = {{"lang", std_(lang)}};
            auto write = im().userManager.setSelfInfo(std::nullopt, std::nullopt, ex.dump());
            auto limited = kit::withTimeout(std::move(write), kLangWriteLimitMs);
            co_await std::move(limited);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            diag("login.lang", "pending", {.error = failure});
        } else {
            _langPending = false;
            diag("login.lang", "ok");
        }
        if (!imToken.isEmpty()) {
            auto setLang = [](QString token, QString l) -> kit::Task<> {
                auto t = TranslatorApi::setLang(std::move(token), std::move(l));
                co_await std::move(t);
            }(imToken, lang);
            kit::launch(_guard(QStringLiteral("login.lang_api"), std::move(setLang)), "lang api");
        }
    }
    if (_profilePending) {
        std::exception_ptr failure;
        chatcore::UserInfo info;
        try {
            auto read = im().userManager.getSelfUserInfo();
            info = co_await std::move(read);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            diag("login.profile", "pending", {.error = failure});
        } else {
            if (info.nickname) nickname = QString::fromStdString(*info.nickname);
            if (info.faceURL) faceURL = QString::fromStdString(*info.faceURL);
            _profilePending = false;
            diag("login.profile", "ok");
            notifyListeners();
        }
    }
}

// --- Restore ---------------------------------------------------------------------------------

kit::Task<RestoreOutcome> ImService::tryRestore() {
    if (!_restoreFuture) {
        const std::uint64_t generation = ++_restoreGeneration;
        kit::SharedFuture<RestoreOutcome> mine(_restoreOnce(generation));
        if (!mine.isCompleted() && _restoreGeneration == generation) _restoreFuture = mine;
        auto wait = mine.get();
        RestoreOutcome outcome = co_await std::move(wait);
        co_return outcome;
    }
    auto shared = _restoreFuture->get();
    RestoreOutcome outcome = co_await std::move(shared);
    co_return outcome;
}

kit::Task<RestoreOutcome> ImService::_restoreOnce(std::uint64_t generation) {
    std::exception_ptr failure;
    RestoreOutcome outcome = RestoreOutcome::retry;
    try {
        auto t = _restore();
        outcome = co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    if (_restoreGeneration == generation) _restoreFuture.reset();
    if (failure) std::rethrow_exception(failure);
    co_return outcome;
}

kit::Task<RestoreOutcome> ImService::_restore() {
    const std::int64_t start = kit::Clock::I().monotonic();
    auto first = SessionStore::read();
    SessionRead result = co_await std::move(first);
    for (const std::int64_t delayMs : keychainRetryDelaysMs) {
        const auto *unavailable = std::get_if<SessionUnavailable>(&result);
        if (!unavailable) break;
        diag("restore.keychain", "unavailable",
             {.category = QStringLiteral("keychain:") + unavailable->reason});
        auto wait = kit::Clock::I().delay(delayMs);
        co_await std::move(wait);
        auto again = SessionStore::read();
        result = co_await std::move(again);
    }

    if (std::holds_alternative<SessionCorrupt>(result)) {
        diag("restore.keychain", "corrupt");
        auto clear = SessionStore::clear();
        co_await std::move(clear);
        co_return RestoreOutcome::needLogin;
    }
    if (const auto *unavailable = std::get_if<SessionUnavailable>(&result)) {
        diag("restore.keychain", "unavailable_final",
             {.category = QStringLiteral("keychain:") + unavailable->reason});
        co_return RestoreOutcome::retry;
    }
    if (std::holds_alternative<SessionNone>(result)) {
        diag("restore.keychain", "none");
        co_return RestoreOutcome::needLogin;
    }
    const SessionFound found = std::get<SessionFound>(result);
    diag("restore.keychain", "ok");
    std::exception_ptr failure;
    try {
        auto signIn = login(found.session, found.lang);
        co_await std::move(signIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        diag("restore", "ok", {.ms = elapsedSince(start)});
        co_return RestoreOutcome::restored;
    }
    const AuthFailure kind = classifyAuthError(failure);
    const bool dead = kind == AuthFailure::invalidToken || kind == AuthFailure::kicked;
    diag("restore", dead ? "dead" : "keep", {.error = failure, .ms = elapsedSince(start)});
    // The category only: an error's message may quote what the core was sent.
    qDebug().noquote() << "restore session failed:" << QString::fromStdString(categoryOf(failure));
    if (dead) {
        auto clear = SessionStore::clear();
        co_await std::move(clear);
        co_return RestoreOutcome::needLogin;
    }
    co_return RestoreOutcome::retry;
}

// --- Lost session and recovery ---------------------------------------------------------------

kit::Task<> ImService::_onSdkLost(QString reason) {
    const std::optional<QString> uid = userID;
    const QString token = imToken;
    diag("lost", "callback", {.category = reason});
    _sdkUserID.reset();
    _sdkToken.reset();
    if (!uid || token.isEmpty()) co_return;
    if (_loginInFlight()) {
        diag("lost", "ignored_during_login", {.category = reason});
        co_return;
    }
    auto probe = TokenProbe::check(*uid, token);
    const TokenVerdict verdict = co_await std::move(probe);
    if (userID != uid || imToken != token) co_return;
    diag("lost", "verdict", {.category = QString::fromStdString(nameOf(verdict))});

    const auto retryLater = [this] {
        _needsRecovery = true;
        _setConn(ConnState::failed);
        _recoverTimer = kit::Clock::I().oneShot(kAmbiguousRetryMs,
                                                [this] { kit::launch(_recover(1), "recover"); });
    };
    switch (verdict) {
    case TokenVerdict::valid: {
        _needsRecovery = true;
        auto now = _recover(0);
        co_await std::move(now);
        break;
    }
    case TokenVerdict::invalid:
        lostReason.setValue(reason == QLatin1String("expired") ? QStringLiteral("expired")
                                                               : QStringLiteral("invalid"));
        break;
    case TokenVerdict::kicked:
        lostReason.setValue(QStringLiteral("kicked"));
        break;
    case TokenVerdict::ambiguous:
        retryLater();
        break;
    case TokenVerdict::unreachable:
        if (reason == QLatin1String("kicked") || reason == QLatin1String("expired")) {
            lostReason.setValue(reason);
        } else {
            retryLater();
        }
        break;
    }
}

kit::Task<> ImService::_recover(int attempt) {
    _recoverTimer.reset();
    if (!userID || imToken.isEmpty()) co_return;
    std::exception_ptr failure;
    try {
        auto signIn = login(Session{*userID, imToken}, lang);
        co_await std::move(signIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        diag("recover", "ok", {.code = attempt});
        co_return;
    }
    diag("recover", "fail", {.code = attempt, .error = failure});
    const AuthFailure kind = classifyAuthError(failure);
    if (kind == AuthFailure::invalidToken) {
        lostReason.setValue(QStringLiteral("invalid"));
    } else if (kind == AuthFailure::kicked) {
        lostReason.setValue(QStringLiteral("kicked"));
    } else if (attempt < kRecoverLastAttempt) {
        const int next = attempt + 1;
        _recoverTimer = kit::Clock::I().oneShot(
            kRecoverBaseMs << attempt, [this, next] { kit::launch(_recover(next), "recover"); });
    }
}

kit::Task<> ImService::recoverIfNeeded() {
    if (userID && _needsRecovery && !_loginInFlight()) {
        auto t = _recover(0);
        co_await std::move(t);
    }
}

kit::Task<> ImService::wake(std::int64_t pausedForMs) {
    if (!userID) co_return;
    kit::launch(recoverIfNeeded(), "recover");
    kit::launch(_syncPending(), "pending sync");
    if (pausedForMs >= kNudgeAfterMs) {
        auto nudge = nudgeNetwork();
        co_await std::move(nudge);
    }
}

kit::Task<> ImService::nudgeNetwork() {
    if (!userID) co_return;
    try {
        auto t = im().networkStatusChanged();
        co_await std::move(t);
    } catch (...) {
        // Only a hint to the core; nothing depends on its answer.
    }
}

// --- Sign-out --------------------------------------------------------------------------------

kit::Task<> ImService::logout() {
    if (!imToken.isEmpty()) kit::launch(pushUnregisterLimited(imToken), "push unregister");
    kit::SharedFuture<> reset(sdkLogoutLimited());
    _sdkReset = reset;
    diag("logout", "ok");
    _sdkUserID.reset();
    _sdkToken.reset();
    _needsRecovery = false;
    _profilePending = false;
    _langPending = false;
    _recoverTimer.reset();
    const auto hooks = signOutHooks;
    for (const auto &hook : hooks)
        kit::launch(runHook(hook), "sign-out hook");
    auto clear = SessionStore::clear();
    co_await std::move(clear);
    kit::launch(_syncBadge(0), "badge");
    _resetLocalState();
    userID.reset();
    imToken.clear();
    notifyListeners();
}

// --- Event intake ----------------------------------------------------------------------------

void ImService::_onMessage(const chatcore::Message &message, bool offline) {
    const std::optional<std::string> me =
        userID ? std::optional<std::string>(std_(*userID)) : std::nullopt;
    const std::optional<std::string> &sender = message.sendID;
    const bool fromMe = sender && me && *sender == *me;
    if (!fromMe && connState != ConnState::connected) {
        wasOnline = true;
        _setConn(ConnState::connected);
    }
    if (sender && *sender == kAdminID && !fromMe) {
        kit::launch(Announcements::I().refresh(), "announcements");
        kit::launch(refreshConversations(), "refresh");
        _maybeChime(message);
        return;
    }

    std::optional<std::string> data;
    if (isCustom(message)) {
        data = customData(message);
        if (auto signal = CallSignal::tryParse(*data)) {
            if (!sender || fromMe) return;
            const std::int64_t sent = message.sendTime.value_or(kit::Clock::I().now());
            CallService::I().onSignal(*signal, *sender, sent);
            return;
        }
        if (auto signal = GroupCallSignal::tryParse(*data)) {
            if (!sender || fromMe) return;
            const std::int64_t sent = message.sendTime.value_or(kit::Clock::I().now());
            GroupCallService::I().onSignal(*signal, *sender, message.groupID.value_or(""), sent);
            return;
        }
    }

    if (message.clientMsgID && !message.clientMsgID->empty()) {
        const std::string &id = *message.clientMsgID;
        if (_seenSet.contains(id)) return;
        _seenIds.push_back(id);
        _seenSet.insert(id);
        if (_seenIds.size() > kSeenMax) {
            for (std::size_t i = 0; i < kSeenDrop; ++i) {
                _seenSet.erase(_seenIds.front());
                _seenIds.pop_front();
            }
        }
    }

    if (data) {
        if (auto payload = TranslationPayload::tryParse(QString::fromStdString(*data))) {
            if (_acceptTranslation(message, payload->origin)) {
                translations.add(std::move(*payload));
                notifyListeners();
            }
            return;
        }
    }

    _noteOrigin(message);
    _incoming.add(message);
    if (!offline) _liveIncoming.add(message);
    _maybeChime(message);
}

bool ImService::_acceptTranslation(const chatcore::Message &carrier, const QString &origin) {
    const std::string conversation = conversationKeyOf(carrier);
    const auto known = _originConversation.find(std_(origin));
    if (known != _originConversation.end() && known->second != conversation) return false;
    const auto earlier = _translationConversation.find(origin);
    if (earlier != _translationConversation.end() && earlier->second != conversation) return false;
    _translationConversation[origin] = conversation;
    return true;
}

void ImService::_noteOrigin(const chatcore::Message &message) {
    if (!message.serverMsgID || message.serverMsgID->empty()) return;
    const std::string &id = *message.serverMsgID;
    const std::string conversation = conversationKeyOf(message);
    const auto [it, added] = _originConversation.emplace(id, conversation);
    if (added) {
        _originOrder.push_back(id);
        if (_originOrder.size() > kOriginMemory) {
            _originConversation.erase(_originOrder.front());
            _originOrder.pop_front();
        }
    }
    // A translation that came before its message, from another conversation, is void.
    const QString origin = QString::fromStdString(id);
    const auto stored = _translationConversation.find(origin);
    if (stored != _translationConversation.end() && stored->second != it->second) {
        TranslationPayload empty;
        empty.origin = origin;
        translations.add(empty);
        _translationConversation.erase(stored);
    }
}

void ImService::_maybeChime(const chatcore::Message &message) {
    if (!message.sendID) return;
    if (userID && *message.sendID == std_(*userID)) return;
    if (message.contentType.value_or(0) >= 1000) return;
    if (!inForeground || !inForeground()) return;
    kit::launch(Chime::play(), "chime");
}

// --- Conversation list and badge -------------------------------------------------------------

kit::Task<> ImService::refreshConversations() {
    std::vector<chatcore::ConversationInfo> all;
    std::exception_ptr failure;
    try {
        auto t = im().conversationManager.getAllConversationList();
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
        if (c.userID != std::optional<std::string>(kAdminID)) kept.push_back(c);
    conversations = std::move(kept);
    for (const auto &c : all) {
        if (c.userID == std::optional<std::string>(kAdminID) && c.unreadCount >= 1 &&
            !_adminMarking) {
            _markAdminRead(QString::fromStdString(c.conversationID));
        }
    }
    notifyListeners();
}

void ImService::_markAdminRead(QString conversationID) {
    _adminMarking = true;
    auto run = [](ImService *self, QString id) -> kit::Task<> {
        auto t = self->markRead(std::move(id));
        co_await std::move(t);
        self->_adminMarking = false;
    };
    kit::launch(run(this, std::move(conversationID)), "admin mark read");
}

std::int64_t ImService::totalUnread() const {
    std::int64_t total = 0;
    for (const auto &c : conversations)
        total += c.unreadCount;
    return total;
}

kit::Task<> ImService::markRead(QString conversationID, std::optional<QString> groupID,
                                std::optional<QString> userID) {
    std::exception_ptr failure;
    try {
        auto mark = im().conversationManager.markConversationMessageAsRead(std_(conversationID));
        co_await std::move(mark);
        auto clear = PushService::I().clearConversation(groupID, userID);
        co_await std::move(clear);
        auto refresh = refreshConversations();
        co_await std::move(refresh);
        auto badge = syncBadgeFromTotal();
        co_await std::move(badge);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qDebug().noquote() << "markRead failed:" << QString::fromStdString(kit::describe(failure));
}

kit::Task<> ImService::syncBadgeFromTotal(int attempt) {
    std::exception_ptr failure;
    try {
        auto query = im().conversationManager.getTotalUnreadMsgCount();
        const kit::Value answer = co_await std::move(query);
        bool ok = false;
        const std::int64_t total = QString::fromStdString(kit::textOf(answer)).toLongLong(&ok);
        auto sync = _syncBadge(ok ? total : 0);
        co_await std::move(sync);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    qDebug().noquote() << QStringLiteral("badge: query total failed (attempt %1): ").arg(attempt) +
                              QString::fromStdString(kit::describe(failure));
    if (attempt >= kBadgeLastAttempt || !userID) co_return;
    auto wait = kit::Clock::I().delay(kBadgeRetryMs);
    co_await std::move(wait);
    if (!userID) co_return;
    auto again = syncBadgeFromTotal(attempt + 1);
    co_await std::move(again);
}

kit::Task<> ImService::_syncBadge(std::int64_t total) {
    // This platform has no app-icon badge; the taskbar badge follows totalUnread elsewhere.
    qDebug().noquote() << QStringLiteral("badge: total=%1 iconSupported=false").arg(total);
    std::exception_ptr failure;
    try {
        auto t = im().messageManager.setAppBadge(total);
        co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qDebug().noquote() << "badge server sync failed:"
                           << QString::fromStdString(kit::describe(failure));
}

// --- Read side -------------------------------------------------------------------------------

kit::Task<std::vector<chatcore::Message>>
ImService::history(QString conversationID, std::optional<chatcore::Message> start) {
    auto t = im().messageManager.getAdvancedHistoryMessageList(std_(conversationID),
                                                               std::move(start), kHistoryPage);
    chatcore::AdvancedMessage page = co_await std::move(t);
    std::vector<chatcore::Message> kept;
    const auto list = page.messageList.value_or(std::vector<chatcore::Message>());
    // Note every origin first, so a translation later in the page is checked against it.
    for (const auto &m : list)
        if (!isCustom(m)) _noteOrigin(m);
    for (const auto &m : list) {
        if (isCustom(m)) {
            const std::string data = customData(m);
            if (auto payload = TranslationPayload::tryParse(QString::fromStdString(data))) {
                if (_acceptTranslation(m, payload->origin)) translations.add(std::move(*payload));
                continue;
            }
            if (CallSignal::tryParse(data) || GroupCallSignal::tryParse(data)) continue;
            _noteOrigin(m);
        }
        kept.push_back(m);
    }
    notifyListeners();
    co_return kept;
}

kit::Task<QString> ImService::conversationIdOf(std::optional<QString> groupID,
                                               std::optional<QString> userID) {
    std::string id;
    if (groupID) {
        auto t = im().conversationManager.getConversationIDBySessionType(std_(*groupID), 3);
        id = co_await std::move(t);
    } else {
        auto t = im().conversationManager.getConversationIDBySessionType(
            std_(userID.value_or(QString())), 1);
        id = co_await std::move(t);
    }
    co_return QString::fromStdString(id);
}

kit::Task<bool> ImService::isBlocked(QString userID) {
    auto t = im().friendshipManager.getBlacklist();
    const auto list = co_await std::move(t);
    const std::string id = std_(userID);
    for (const auto &b : list)
        if (b.userID == std::optional<std::string>(id)) co_return true;
    co_return false;
}

} // namespace sarn
