#pragma once

#include "kit/change_notifier.h"
#include "kit/clock.h"
#include "kit/task.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sarn {

// The unsent composer text of each conversation ("u:<peer>" or "g:<group>"), for the signed-in
// user. Edits are written to "drafts.<uid>" 500 ms after the last one; sign-out erases them.
class Drafts : public kit::ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 5000; // UTF-16 code units
    static constexpr std::size_t kMaxDrafts = 100;
    static constexpr std::int64_t kFlushDelayMs = 500;

    using UserFn = std::function<std::optional<QString>()>;

    // `uid` yields the signed-in user; by default `ImService::userID`.
    explicit Drafts(UserFn uid = {});
    static Drafts &I();

    // Loads the signed-in user's drafts unless they are loaded; pending edits of the user
    // loaded before are written first.
    kit::Task<> ensureLoaded();
    // The draft of a conversation; none while the remote flag "drafts" is off.
    std::optional<QString> text(const QString &key) const;
    // Records the composer text; a blank text deletes the draft. Notifies only when flushed.
    void set(const QString &key, QString text);
    // Writes pending edits now.
    kit::Task<> flush();
    // Erases the loaded user's drafts, in memory and stored.
    kit::Task<> clearAll();

    // The drafts in edit order, oldest first.
    const std::vector<std::pair<QString, QString>> &drafts() const { return _drafts; }
    const std::optional<QString> &loadedFor() const { return _loadedFor; }

    // The drafts in a stored text ({key: text} in edit order); entries that are no text or empty
    // are left out, and a text that is no such object holds none.
    static std::vector<std::pair<QString, QString>> readStored(const std::string &json);

private:
    std::optional<QString> _uid() const;
    QString _prefKey() const { return "drafts." + _loadedFor.value_or(QString()); }
    kit::Task<> write(QString key, std::optional<std::string> json);

    UserFn _userFn;
    std::vector<std::pair<QString, QString>> _drafts;
    std::optional<QString> _loadedFor;
    kit::TimerPtr _timer;
    bool _dirty = false;
    // The write a flush started, so a user switch can wait for it.
    std::optional<kit::SharedFuture<>> _writing;
};

} // namespace sarn
