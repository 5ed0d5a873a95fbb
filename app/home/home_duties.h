#pragma once

#include "kit/task.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace sarn {

// The start-up work of a signed-in home that waits until the home is on screen, and the
// handling of a lost session. Both homes (the narrow one and the wide shell) own one, so they
// behave alike; only the wide shell passes `onReady`.
class HomeDuties : public QObject {
    Q_OBJECT
public:
    explicit HomeDuties(QWidget *home);
    ~HomeDuties() override;

    // After the home's first frame: the home is ready (OpenRouter::homeReady), a pending
    // conversation opens, shared content is taken, the forced
    // password change is checked, the user's drafts, announcements and portals load, then `onReady`
    // runs. From now on each change of the lost reason is handled.
    void startHomeDuties(std::function<void()> onReady = {});
    // Stops listening to the lost reason.
    void stopHomeDuties();

    // This home has shown the session-lost dialog; it shows it at most once.
    bool lostShown = false;

    static kit::Task<> _checkForcedPasswordChange(QPointer<HomeDuties> self);
    static kit::Task<> _onSessionLost(QPointer<HomeDuties> self);

    // The message of the session-lost dialog for `reason`.
    static QString lostMessage(const QString &reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void afterFirstFrame();

    QPointer<QWidget> _home;
    std::function<void()> _onReady;
    QMetaObject::Connection _lostListener;
    bool _armed = false;
    bool _ran = false;
};

} // namespace sarn
