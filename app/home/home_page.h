#pragma once

#include "kit/task.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;

namespace sarn {

// The signed-in home of the desktop: the user and the conversation list. From its first frame
// on it reacts to a lost session by signing out and returning to the sign-in screen.
class DesktopHome : public QWidget {
    Q_OBJECT
public:
    explicit DesktopHome(QWidget *parent = nullptr);
    ~DesktopHome() override;

    QListWidget *list() const { return _list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void startHomeDuties();
    // Pushes the forced password change over the home when the side server's status asks for
    // it. The side server enforces the change itself; the page only keeps the user on it.
    static kit::Task<> _checkForcedPasswordChange(QPointer<DesktopHome> self);
    static kit::Task<> _onLost(QPointer<DesktopHome> self);

    QLabel *_user;
    QListWidget *_list;
    QMetaObject::Connection _imListener;
    QMetaObject::Connection _lostListener;
    bool _started = false;
    bool _lostHandled = false;
};

} // namespace sarn
