#pragma once

#include "app/side_server/directory.h"
#include "kit/change_notifier.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sarn {

// The organisation directory's members in memory, for avatars. Nothing of it is stored.
class People : public kit::ChangeNotifier {
    Q_OBJECT
public:
    // A successful load holds for this long; refreshes within it fetch nothing.
    static constexpr std::int64_t kMinGapMs = 20'000;

    static People &I();

    // Reloads the directory, at most once per 20 s and one at a time. A failed fetch keeps the
    // members and lets the next call try again at once.
    kit::Task<> refresh();
    // Takes a member list a screen has already loaded.
    void feed(const std::vector<Member> &list);
    std::optional<QString> face(const QString &userID) const;
    // Empties the cache and allows the next refresh at once; does not notify.
    void reset();

    std::map<QString, Member> members;

private:
    void fill(const std::vector<Member> &list);

    std::int64_t _lastLoad = 0;
    bool _busy = false;
    // Counts resets, so a fetch that a reset overtook does not fill the emptied cache.
    std::uint64_t _generation = 0;
};

} // namespace sarn
