/*
 * Holds the directory's members by user ID and hands out their avatar addresses. Both `refresh`
 * and `feed` end in `fill`, which replaces the whole map, restarts the 20 s gap and notifies, so a
 * list fed by a screen also holds off the next fetch.
 */
#include "app/stores/people.h"

#include "app/services.h"
#include "app/signed_in.h"
#include "app/side_server/translator_api.h"
#include "kit/clock.h"

#include <memory>

namespace sarn {

People &People::I() {
    return Services::I().get<People>([](People &s) { s.reset(); });
}

kit::Task<> People::refresh() {
    if (_busy) co_return;
    // Whole seconds: 19.9 s after a load still counts as 19.
    if ((kit::Clock::I().now() - _lastLoad) / 1000 < kMinGapMs / 1000) co_return;
    _busy = true;
    // Reveals a reset during the fetch even when the same user is signed in again afterwards,
    // which comparing user IDs alone would miss.
    const std::uint64_t generation = _generation;
    const std::optional<QString> uid = SignedIn::I().userID;
    auto t = TranslatorApi::directory(SignedIn::I().imToken);
    const std::optional<std::vector<Member>> list = co_await std::move(t);
    // Released before the checks below, so a failed or outdated reply does not block later
    // refreshes.
    _busy = false;
    // The directory of a user who signed out (or was replaced) meanwhile is not cached.
    if (!list || generation != _generation || SignedIn::I().userID != uid) co_return;
    fill(*list);
}

void People::feed(const std::vector<Member> &list) { fill(list); }

void People::fill(const std::vector<Member> &list) {
    members.clear();
    for (const Member &m : list)
        members.insert_or_assign(m.userID, m);
    _lastLoad = kit::Clock::I().now();
    notifyListeners();
}

std::optional<QString> People::face(const QString &userID) const {
    if (userID.isEmpty()) return std::nullopt;
    const auto it = members.find(userID);
    if (it == members.end() || it->second.faceURL.isEmpty()) return std::nullopt;
    return it->second.faceURL;
}

void People::reset() {
    members.clear();
    _lastLoad = 0;
    ++_generation;
}

} // namespace sarn
