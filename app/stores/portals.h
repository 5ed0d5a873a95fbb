#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

#include <QString>

#include <vector>

namespace sarn {

// A web portal offered to the user; `logo` is an absolute address or "".
struct Portal {
    QString id;
    QString title;
    QString url;
    QString logo;
    bool operator==(const Portal &) const = default;
};

// The portals offered to the signed-in user and whether the user is an administrator, cached
// under "portals_<uid>" and "is_admin_<uid>".
class Portals : public kit::ChangeNotifier {
    Q_OBJECT
public:
    static Portals &I();

    // Reads the user's cache once per user, then refreshes.
    kit::Task<> load();
    // Fetches the portals and the administrator flag; notifies only when either changed.
    kit::Task<> refresh();
    // Forgets the loaded user and notifies; the cache stays stored.
    void reset();

    std::vector<Portal> portals;
    bool isAdmin = false;

    static QString _key(const QString &uid) { return "portals_" + uid; }
    static QString _adminKey(const QString &uid) { return "is_admin_" + uid; }

private:
    QString _loadedFor;
};

} // namespace sarn
