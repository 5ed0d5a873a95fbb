/*
 * Signs users in and out, restores a session from the store, and recovers one that the core
 * reports lost. Restoring and recovering both end in login, which joins a call for the same
 * credentials to the running sign-in and makes a different one wait its turn. The user's id,
 * token, language and profile live in ImService, while this class keeps the recovery timer and the
 * flags for work still pending. A reported loss is checked with a token probe first, and the
 * verdict leads to recovery now, a retry later, or a published lost reason.
 */
#include "app/session/im_session.h"

#include "app/services.h"
#include "app/session/auth_diag.h"
#include "app/session/auth_errors.h"
#include "app/session/im_service.h"
#include "app/session/push_service.h"
#include "app/session/session_store.h"
#include "app/session/token_probe.h"
#include "app/side_server/translator_api.h"
#include "app/stores/remarks.h"
#include "app/stores/sent_files.h"
#include "chatcore_kit/src/chat_core.h"
#include "chatcore_kit/src/models/im_codes.h"
#include "kit/errors.h"

#include <QDebug>

namespace sarn {

namespace {

constexpr std::int64_t kPushUnregisterLimitMs = 8'000;
constexpr std::int64_t kLangWriteLimitMs = 15'000;
constexpr std::int64_t kAmbiguousRetryMs = 10'000;
// Doubled for each attempt in recover by a left shift: attempts 0 to 3 are followed by waits of 5,
// 10, 20 and 40 seconds.
constexpr std::int64_t kRecoverBaseMs = 5'000;
constexpr int kRecoverLastAttempt = 4;
constexpr std::int64_t kNudgeAfterMs = 20'000;
constexpr std::int64_t kSdkCodeRepeatLogin = 10102;
// The core's login status when it is signed in.
constexpr std::int64_t kSdkLoggedIn = 1;

chatcore::IMManager &im() { return chatcore::ChatCore::iMManager(); }

std::string std_(const QString &s) { return s.toStdString(); }

// Stands in for a profile that could not be had: the id is filled in and the other fields stay
// unset, which loginImpl turns into empty strings.
kit::Task<chatcore::UserInfo> profileOnly(std::string userID) {
    chatcore::UserInfo info;
    info.userID = std::move(userID);
    co_return info;
}

// The token is a copy owned by this coroutine, so it remains usable after logout has cleared the
// member.
kit::Task<> pushUnregisterLimited(QString token) {
    try {
        auto inner = TranslatorApi::pushUnregister(std::move(token));
        auto limited = kit::withTimeout(std::move(inner), kPushUnregisterLimitMs);
        co_await std::move(limited);
    } catch (...) {
        // The token dies with the session whatever the server answered.
    }
}

// Takes the hook by value because a coroutine made from a lambda reads its captures from the
// lambda object, which has to live until that coroutine ends. Calling the hook inside the try also
// covers one that throws before returning a task.
kit::Task<> runHook(std::function<kit::Task<>()> hook) {
    try {
        auto t = hook();
        co_await std::move(t);
    } catch (...) {
        // A failing sign-out hook must not keep the others or the sign-out from running.
    }
}

// Lets a sign-in wait for the one before it without inheriting its error.
kit::Task<> ignoreFailure(kit::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// Runs `action`; a failure is recorded under `phase` and goes no further.
kit::Task<> guard(QString phase, kit::Task<> action) {
    std::exception_ptr failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AuthDiag::I().record(phase, QStringLiteral("fail"), {.error = failure});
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

// Uses the monotonic clock, so a change of the wall clock does not distort the measured time.
std::int64_t elapsedSince(std::int64_t start) { return kit::Clock::I().monotonic() - start; }

} // namespace

// --- Sign-in ---------------------------------------------------------------------------------

kit::Task<> ImSession::login(Session session, QString lang) {
    // The line break keeps the two parts apart; without it, user "ab" with token "c" would match
    // user "a" with token "bc". The language is not part of the key, so a caller who joins a
    // running sign-in gets the language that one was started with.
    const QString key = session.userID + QLatin1Char('\n') + session.imToken;
    if (!(_loginFuture && _loginKey == key)) {
        // Each new sign-in takes a higher number, by which loginChain can later tell whether it is
        // still the newest.
        const std::uint64_t generation = ++_loginGeneration;
        auto previous = _loginFuture;
        kit::SharedFuture<> mine(loginChain(previous, session, lang, generation));
        // A sign-in that already ended (it cleared itself) must not be kept as in flight.
        if (!mine.isCompleted() && _loginGeneration == generation) {
            _loginFuture = mine;
            _loginKey = key;
        }
        // Waits on its own future and not on the member, which may be cleared or replaced by a
        // later sign-in during the suspension.
        auto done = mine.get();
        co_await std::move(done);
        co_return;
    }
    auto shared = _loginFuture->get();
    co_await std::move(shared);
}

kit::Task<> ImSession::loginChain(std::optional<kit::SharedFuture<>> previous, Session session,
                                  QString lang, std::uint64_t generation) {
    // The earlier sign-in is waited for whatever its outcome, so that two runs of loginImpl do not
    // work on the core at the same time.
    if (previous) {
        auto before = ignoreFailure(previous->get());
        co_await std::move(before);
    }
    std::exception_ptr failure;
    try {
        auto t = loginImpl(std::move(session), std::move(lang));
        co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the newest sign-in may clear the shared state. If sign-in 2 starts while 1 is running,
    // 1 finds 2 here and leaves the future of 2 in place. The exception is held back until after
    // this, so a failed sign-in clears up too.
    if (_loginGeneration == generation) {
        _loginFuture.reset();
        _loginKey.reset();
    }
    if (failure) std::rethrow_exception(failure);
}

// Prepares the core, removes what belongs to another user, signs in, publishes the new identity,
// saves it and starts the follow-up work. A failure to initialise or to sign in is recorded and
// rethrown; a failure to save is only recorded.
kit::Task<> ImSession::loginImpl(Session session, QString lang) {
    ImService &s = _service;
    ImCoreWiring &core = s._core;
    const std::int64_t start = kit::Clock::I().monotonic();
    auto settled = core.settle();
    co_await std::move(settled);
    s.lang = lang;

    std::exception_ptr failure;
    try {
        auto init = core.ensureInit();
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
        // An unreadable status counts as unknown and skips the reset below. A core that still
        // holds a sign-in can then answer with the repeat-login code, which the loop further down
        // handles.
        status.reset();
    }
    const bool sameAsCore = core.isSignedInWith(session.userID, session.imToken);
    if (status && *status != kSdkLoggedIn && !sameAsCore) {
        diag("login.sdkreset", "ok", {.code = *status});
        auto reset = core.reset();
        co_await std::move(reset);
    }

    // Signing in again as the same user, as recovery does, skips this and keeps the conversations
    // already loaded.
    if (s.userID && *s.userID != session.userID) {
        resetLocalState();
        // The previous user is signed out from here on: should this sign-in fail, the app must
        // not keep that user's session beside another user's emptied state.
        signOutLocally();
        s.notifyListeners();
    }

    core.setConn(ConnState::connecting);

    // Shared ownership lets the fallback write to valid memory even if a copy of it outlives this
    // frame. The lambda is no coroutine itself: it passes a copy of the id to profileOnly, so the
    // task does not depend on the captures.
    auto noProfile = std::make_shared<bool>(false);
    chatcore::UserInfo info;
    // Makes two attempts at most. Code 10102 in round 0 resets the core and tries again; the same
    // code in round 1, or a different error in either round, is recorded and rethrown.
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
            auto reset = core.reset();
            co_await std::move(reset);
            continue;
        }
        diag("login.sdk", "fail", {.error = failure, .ms = elapsedSince(start)});
        std::rethrow_exception(failure);
    }
    diag("login.sdk", *noProfile ? "ok_noprofile" : "ok", {.ms = elapsedSince(start)});

    s.nickname = QString::fromStdString(info.nickname.value_or(std::string()));
    s.faceURL = QString::fromStdString(info.faceURL.value_or(std::string()));
    // The id and token are set only once the core has accepted them, and before the listeners are
    // told, so these see a complete identity.
    s.userID = session.userID;
    s.imToken = session.imToken;
    core.signedInWith(session.userID, session.imToken);
    needsRecovery = false;
    _recoverTimer.reset();
    // A sign-in that used the fallback leaves the profile to be fetched by syncPass. The language
    // is marked on each sign-in, so it is written to the core again every time.
    _profilePending = *noProfile;
    _langPending = true;
    s.notifyListeners();

    // A failed save does not undo a sign-in that the core has already accepted; it matters to a
    // later restore, which reads from the store.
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

    kit::launch(syncPending(), "pending sync");
    // This is the one follow-up that is awaited, so its failure becomes a failure of the sign-in,
    // and the tasks below start only after it succeeds.
    auto refresh = s.refreshConversations();
    co_await std::move(refresh);
    kit::launch(s.syncBadgeFromTotal(), "badge sync");
    kit::launch(guard(QStringLiteral("login.push"), PushService::I().register_()), "login.push");
    kit::launch(guard(QStringLiteral("login.remarks"), Remarks::I().load()), "login.remarks");
    kit::launch(guard(QStringLiteral("login.sentFiles"), SentFiles::I().load()), "login.sentFiles");
}

// Leaves the user id, the token and the pending flags alone; loginImpl clears these through
// signOutLocally, and logout does it itself.
void ImSession::resetLocalState() {
    // Every per-user service forgets its user; this session forgets the user's conversations,
    // translations and remembered ids.
    Services::I().signOut();
    _service._list.replace({});
    _service._intake.forget();
}

// Changes memory only, with no call to the core, the server or the store. Dropping the timer goes
// with it, because a scheduled recovery belongs to the user who is leaving.
void ImSession::signOutLocally() {
    _service.userID.reset();
    _service.imToken.clear();
    needsRecovery = false;
    _profilePending = false;
    _langPending = false;
    _recoverTimer.reset();
}

// --- Pending synchronisation of profile and language -----------------------------------------

kit::Task<> ImSession::syncPending() {
    if (!_service.userID) co_return;
    // Only one runner is active at a time. A call that arrives meanwhile leaves a note and
    // returns, and the runner then makes another pass.
    if (_syncRunning) {
        _syncAgain = true;
        co_return;
    }
    _syncRunning = true;
    try {
        for (;;) {
            // Cleared before the pass, so that a request arriving while the pass is suspended is
            // still seen by the check after it.
            _syncAgain = false;
            auto pass = syncPass();
            co_await std::move(pass);
            // Another pass needs a request, a signed-in user and something still pending. Failure
            // alone does not repeat it, so an unreachable server does not cause a tight loop; the
            // flag waits for the next wake or sign-in.
            if (!_syncAgain || !_service.userID || (!_langPending && !_profilePending)) break;
        }
    } catch (...) {
        // Without this reset, later calls would find a runner that no longer exists and would do
        // nothing but leave a note.
        _syncRunning = false;
        throw;
    }
    _syncRunning = false;
}

// Handles language and profile independently: a failed half is recorded and keeps its flag for a
// later pass, and does not stop the other half.
kit::Task<> ImSession::syncPass() {
    ImService &s = _service;
    if (_langPending) {
        std::exception_ptr failure;
        try {
            const kit::Value ex = {{"lang", std_(s.lang)}};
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
        // The translator service is told whether or not the core took the language. Its result
        // does not affect the pending flag.
        if (!s.imToken.isEmpty()) {
            // The lambda captures nothing and takes its values as parameters: parameters are kept
            // in the coroutine frame, while captures would vanish with the temporary lambda.
            auto setLang = [](QString token, QString l) -> kit::Task<> {
                auto t = TranslatorApi::setLang(std::move(token), std::move(l));
                co_await std::move(t);
            }(s.imToken, s.lang);
            kit::launch(guard(QStringLiteral("login.lang_api"), std::move(setLang)), "lang api");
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
            // Fields missing from the reply leave the present values as they are.
            if (info.nickname) s.nickname = QString::fromStdString(*info.nickname);
            if (info.faceURL) s.faceURL = QString::fromStdString(*info.faceURL);
            _profilePending = false;
            diag("login.profile", "ok");
            s.notifyListeners();
        }
    }
}

// --- Restore ---------------------------------------------------------------------------------

kit::Task<RestoreOutcome> ImSession::tryRestore() {
    if (!_restoreFuture) {
        const std::uint64_t generation = ++_restoreGeneration;
        kit::SharedFuture<RestoreOutcome> mine(restoreOnce(generation));
        // A restore that ended without suspending has already run the reset in restoreOnce;
        // storing it now would hand its old result to later callers.
        if (!mine.isCompleted() && _restoreGeneration == generation) _restoreFuture = mine;
        auto wait = mine.get();
        RestoreOutcome outcome = co_await std::move(wait);
        co_return outcome;
    }
    auto shared = _restoreFuture->get();
    RestoreOutcome outcome = co_await std::move(shared);
    co_return outcome;
}

kit::Task<RestoreOutcome> ImSession::restoreOnce(std::uint64_t generation) {
    std::exception_ptr failure;
    RestoreOutcome outcome = RestoreOutcome::retry;
    try {
        auto t = restore();
        outcome = co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared on success and failure alike, so that the next tryRestore starts afresh, and only if
    // no newer restore has taken over.
    if (_restoreGeneration == generation) _restoreFuture.reset();
    if (failure) std::rethrow_exception(failure);
    co_return outcome;
}

// Answers needLogin when there is no usable session or its token was refused, restored after a
// successful sign-in, and retry when the stored session may still be good.
kit::Task<RestoreOutcome> ImSession::restore() {
    const std::int64_t start = kit::Clock::I().monotonic();
    auto first = SessionStore::read();
    SessionRead result = co_await std::move(first);
    for (const std::int64_t delayMs : ImService::keychainRetryDelaysMs) {
        // Points into result, so it must not be used after result is assigned again below; each
        // round looks it up anew.
        const auto *unavailable = std::get_if<SessionUnavailable>(&result);
        if (!unavailable) break;
        diag("restore.keychain", "unavailable",
             {.category = QStringLiteral("keychain:") + unavailable->reason});
        auto wait = kit::Clock::I().delay(delayMs);
        co_await std::move(wait);
        auto again = SessionStore::read();
        result = co_await std::move(again);
    }

    // A corrupt entry is removed, since it would fail in the same way next time. An unavailable
    // store is left as it is, because it may still hold a good session.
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
    // Only these two kinds cost the user the stored session. Other failures keep it and ask for a
    // retry.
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

kit::Task<> ImSession::onSdkLost(QString reason) {
    ImService &s = _service;
    // Copies of the id and token, to be compared with the current ones after the probe.
    const std::optional<QString> uid = s.userID;
    const QString token = s.imToken;
    diag("lost", "callback", {.category = reason});
    s._core.forgetUser();
    if (!uid || token.isEmpty()) co_return;
    // A sign-in already under way will settle the state by its own result, so this report starts
    // nothing further.
    if (loginInFlight()) {
        diag("lost", "ignored_during_login", {.category = reason});
        co_return;
    }
    auto probe = TokenProbe::check(*uid, token);
    const TokenVerdict verdict = co_await std::move(probe);
    // The user may have signed out or changed during the probe; a verdict on the old token must
    // not affect the new session.
    if (s.userID != uid || s.imToken != token) co_return;
    diag("lost", "verdict", {.category = QString::fromStdString(nameOf(verdict))});

    const auto retryLater = [this, &s] {
        needsRecovery = true;
        s._core.setConn(ConnState::failed);
        // Starts at attempt 1, so after this wait of 10 seconds, failures are followed by waits of
        // 10, 20 and 40 seconds.
        _recoverTimer = kit::Clock::I().oneShot(kAmbiguousRetryMs,
                                                [this] { kit::launch(recover(1), "recover"); });
    };
    switch (verdict) {
    case TokenVerdict::valid: {
        needsRecovery = true;
        auto now = recover(0);
        co_await std::move(now);
        break;
    }
    case TokenVerdict::invalid:
        s.lostReason.setValue(reason == QLatin1String("expired") ? QStringLiteral("expired")
                                                                 : QStringLiteral("invalid"));
        break;
    case TokenVerdict::kicked:
        s.lostReason.setValue(QStringLiteral("kicked"));
        break;
    case TokenVerdict::ambiguous:
        retryLater();
        break;
    case TokenVerdict::unreachable:
        // The probe could not decide, so a definite reason from the core is taken at its word;
        // other reasons lead to a later retry.
        if (reason == QLatin1String("kicked") || reason == QLatin1String("expired")) {
            s.lostReason.setValue(reason);
        } else {
            retryLater();
        }
        break;
    }
}

kit::Task<> ImSession::recover(int attempt) {
    ImService &s = _service;
    // Also drops an attempt still scheduled, so that a recovery started by wake replaces it and
    // does not run beside it.
    _recoverTimer.reset();
    if (!s.userID || s.imToken.isEmpty()) co_return;
    std::exception_ptr failure;
    try {
        auto signIn = login(Session{*s.userID, s.imToken}, s.lang);
        co_await std::move(signIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // needsRecovery is not touched here, because loginImpl has already cleared it.
        diag("recover", "ok", {.code = attempt});
        co_return;
    }
    diag("recover", "fail", {.code = attempt, .error = failure});
    const AuthFailure kind = classifyAuthError(failure);
    if (kind == AuthFailure::invalidToken) {
        s.lostReason.setValue(QStringLiteral("invalid"));
    } else if (kind == AuthFailure::kicked) {
        // A refused or kicked session publishes its reason and plans no further attempt.
        s.lostReason.setValue(QStringLiteral("kicked"));
    } else if (attempt < kRecoverLastAttempt) {
        // Attempt 4 schedules nothing more. If needsRecovery is set it stays so, and a later wake
        // can start again from attempt 0.
        const int next = attempt + 1;
        _recoverTimer = kit::Clock::I().oneShot(
            kRecoverBaseMs << attempt, [this, next] { kit::launch(recover(next), "recover"); });
    }
}

kit::Task<> ImSession::recoverIfNeeded() {
    if (_service.userID && needsRecovery && !loginInFlight()) {
        auto t = recover(0);
        co_await std::move(t);
    }
}

kit::Task<> ImSession::wake(std::int64_t pausedForMs) {
    if (!_service.userID) co_return;
    kit::launch(recoverIfNeeded(), "recover");
    kit::launch(syncPending(), "pending sync");
    // A pause of exactly 20000 ms counts as long enough, while 19999 ms does not.
    if (pausedForMs >= kNudgeAfterMs) {
        auto nudge = nudgeNetwork();
        co_await std::move(nudge);
    }
}

kit::Task<> ImSession::nudgeNetwork() {
    if (!_service.userID) co_return;
    try {
        auto t = im().networkStatusChanged();
        co_await std::move(t);
    } catch (...) {
        // Only a hint to the core; nothing depends on its answer.
    }
}

// --- Sign-out --------------------------------------------------------------------------------

kit::Task<> ImSession::logout() {
    ImService &s = _service;
    // Started while the token is still set, because the member is cleared at the end.
    if (!s.imToken.isEmpty()) kit::launch(pushUnregisterLimited(s.imToken), "push unregister");
    s._core.beginSignOut();
    diag("logout", "ok");
    // These are cleared before the first suspension, so that no recovery timer can sign the user
    // in again while the store is being emptied.
    needsRecovery = false;
    _profilePending = false;
    _langPending = false;
    _recoverTimer.reset();
    // Iterates over a copy, so a hook that changes signOutHooks cannot upset the loop. The hooks
    // are started without waiting for them to end.
    const auto hooks = s.signOutHooks;
    for (const auto &hook : hooks)
        kit::launch(runHook(hook), "sign-out hook");
    auto clear = SessionStore::clear();
    co_await std::move(clear);
    kit::launch(s._syncBadge(0), "badge");
    resetLocalState();
    s.userID.reset();
    s.imToken.clear();
    // Comes last, so that listeners find the user gone and the per-user state already empty.
    s.notifyListeners();
}

} // namespace sarn
