#pragma once

#include "kit/task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace sarn {

class Avatar;

// The signed-in user's own profile: the avatar (a new picture is uploaded and set), the
// nickname (edited in a dialog) and the user ID (copied on a tap). Every value comes from
// ImService at each rebuild; the page keeps only whether a change is running.
class ProfilePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 56;
    // User-perceived characters a nickname may hold.
    static constexpr int kNicknameMax = 20;

    explicit ProfilePage(QWidget *parent = nullptr);

    // None for a valid nickname, else the text to show: the trimmed text must not be empty and
    // may hold at most 20 user-perceived characters.
    static std::optional<QString> validateNickname(const QString &text);

    bool busy() const { return _busy; }

    kit::Task<> _editNickname();
    kit::Task<> _pickAvatar();
    void copyID();
    // Runs one profile change with the rows disabled and the progress line shown, then shows
    // `success` or the failure.
    kit::Task<> _run(std::function<kit::Task<>()> action, QString success);

    // The nickname, else the user ID, else empty.
    static QString displayName();

    // One white row: the label, space, the value view and a chevron when `arrow` holds; the whole
    // row is the tap target, except while a change runs.
    QWidget *_row(const QString &label, QWidget *value, std::function<void()> onTap,
                  bool arrow = true);

private:
    void rebuild();

    bool _busy = false;
    QProgressBar *_progress;
    Avatar *_avatar;
    QLabel *_nickname;
    QLabel *_id;
};

} // namespace sarn
