#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kit {

enum class LifecycleState {
    // Shown and active: the user is looking at it.
    resumed,
    // Shown but another window has the focus.
    inactive,
    // Minimised.
    paused,
    // Not shown at all (hidden to the tray, or not yet shown).
    hidden,
};

const char *toString(LifecycleState s);

// The lifecycle of the app, read from its main window: activation, minimising and hiding. The
// state follows the window's events, and stateChanged is emitted only when it changes.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QWidget *window, QObject *parent = nullptr);

    LifecycleState state() const { return _state; }

Q_SIGNALS:
    void stateChanged(kit::LifecycleState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QPointer<QWidget> _window;
    bool _visible;
    bool _hiddenByApp = false;
    bool _active;
    bool _minimized;
    LifecycleState _state;
};

} // namespace kit
