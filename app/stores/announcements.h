#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"
#include "kit/value.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace sarn {

// One announcement of the operator. `blocks` are kept as they come; the screens read them by
// "type": "text" {"text"}, "image" {"url", a side-server path}, "link" {"url", "name"}.
struct Announcement {
    std::int64_t id = 0;
    QString title;
    QString body;
    bool important = false;
    // Seconds since the epoch.
    std::int64_t publishedAt = 0;
    bool read = false;
    std::vector<kit::Value> blocks;
    QString publisherId;
    QString publisherName;

    // Throws kit::FormatError on a missing or non-numeric "id", a non-numeric "publishedAt",
    // or "blocks" that is not a list of objects.
    static Announcement fromJson(const kit::Value &json);
    kit::Value toJson() const;
    bool operator==(const Announcement &) const = default;
};

// The operator's announcements for the signed-in user, cached under "announcements_<uid>" with
// their read marks.
class Announcements : public kit::ChangeNotifier {
    Q_OBJECT
public:
    static Announcements &I();

    // Reads the user's cache once per user, then refreshes.
    kit::Task<> load();
    // Fetches the list in the user's own language. Local read marks survive it.
    kit::Task<> refresh();
    void markRead(const Announcement &announcement);
    int unread() const;
    // The first important announcement that is neither read nor dismissed, or none.
    std::optional<Announcement> banner() const;
    void dismissBanner(std::int64_t id);
    // Forgets the loaded user and notifies; the cache stays stored.
    void clear();

    std::vector<Announcement> items;

    static QString _key(const QString &uid) { return "announcements_" + uid; }

private:
    kit::Task<> _save(QString uid, std::string json);
    void startSave(const QString &uid);
    kit::Task<> _report(std::int64_t id);

    QString _loadedFor;
    std::set<std::int64_t> _dismissed;
    std::set<std::int64_t> _reporting;
    // Ids whose read mark the server accepted for the loaded user: never reported again.
    std::set<std::int64_t> _reported;
};

} // namespace sarn
