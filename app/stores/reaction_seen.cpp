/*
 * Reads and raises the times up to which reactions count as seen, going to the preferences on each
 * call with no copy in memory. `seenAt` falls back from the conversation's mark to the user's base
 * mark and then to the current time.
 */
#include "app/stores/reaction_seen.h"

#include "app/services.h"
#include "app/signed_in.h"
#include "kit/clock.h"
#include "platform/prefs.h"

#include <memory>

namespace sarn {

ReactionSeen::ReactionSeen(Drafts::UserFn uid) : _userFn(std::move(uid)) {}

ReactionSeen &ReactionSeen::I() { return Services::I().get<ReactionSeen>(); }

QString ReactionSeen::uid() const {
    const std::optional<QString> id = _userFn ? _userFn() : SignedIn::I().userID;
    return id.value_or(QString());
}

kit::Task<std::int64_t> ReactionSeen::seenAt(QString conversationID) {
    // Both keys are built before the store is awaited, so a change of user meanwhile cannot mix
    // two users' marks.
    const std::string key = _key(conversationID).toStdString();
    const std::string baseKey = _baseKey().toStdString();
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        if (const auto mark = prefs->getInt(key)) co_return *mark;
        if (const auto base = prefs->getInt(baseKey)) co_return *base;
        const std::int64_t now = kit::Clock::I().now();
        // With neither mark stored and the clock at 1000, 1000 becomes the base, and a later call
        // for another unmarked conversation returns 1000 too.
        auto w = prefs->setInt(baseKey, now);
        co_await std::move(w);
        co_return now;
    } catch (const std::exception &) {
    }
    co_return kit::Clock::I().now();
}

kit::Task<> ReactionSeen::markSeen(QString conversationID, std::int64_t timeMs) {
    const std::string key = _key(conversationID).toStdString();
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        const std::int64_t stored = prefs->getInt(key).value_or(0);
        // With 500 stored, 400 and 500 write nothing and 600 replaces it.
        if (timeMs <= stored) co_return;
        auto w = prefs->setInt(key, timeMs);
        co_await std::move(w);
    } catch (const std::exception &) {
    }
}

} // namespace sarn
