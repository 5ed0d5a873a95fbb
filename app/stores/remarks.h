#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

#include <QString>

#include <map>
#include <optional>

namespace sarn {

// The signed-in user's private display names for other users. Kept per user under
// "remarks_<uid>", with edits the side server has not accepted yet under
// "remarks_pending_<uid>" (the empty text asks for a removal), and "remarks_synced_<uid>" true
// once this device's remarks were offered to the server.
class Remarks : public kit::ChangeNotifier {
    Q_OBJECT
public:
    static Remarks &I();

    // Loads the signed-in user's remarks once per user, then synchronises with the server.
    kit::Task<> load();
    // Takes the server's remarks, offering first the local ones it lacks when `mergeLocal`
    // holds, and sends the pending edits. A failing server keeps everything as it is.
    kit::Task<> sync(bool mergeLocal);
    // Sets (trimmed text) or removes (blank text) one remark, shows it at once and sends it.
    kit::Task<> set(QString userID, QString text);

    std::optional<QString> of(const QString &userID) const;
    QString name(const QString &userID, const QString &fallback) const;

    // Forgets the loaded user without notifying; the stored values stay.
    void reset();

    const std::map<QString, QString> &remarks() const { return _remarks; }
    const std::map<QString, QString> &pending() const { return _pending; }

    static QString _key(const QString &uid) { return "remarks_" + uid; }
    static QString _pendKey(const QString &uid) { return "remarks_pending_" + uid; }
    static QString _syncedKey(const QString &uid) { return "remarks_synced_" + uid; }

private:
    kit::Task<> _save(QString uid);

    std::map<QString, QString> _remarks;
    std::map<QString, QString> _pending;
    QString _loadedFor;
};

} // namespace sarn
