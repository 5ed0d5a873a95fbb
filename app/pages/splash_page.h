#pragma once

#include "app/session/im_service.h"
#include "kit/clock.h"
#include "kit/task.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace sarn {

// The comet that crosses the splash: a quadratic curve through the screen's centre with a
// fading tail and a glowing head.
class CometPainter {
public:
    explicit CometPainter(double progress) : progress(progress) {}
    double progress;
    void paint(QPainter &p, const QSizeF &size) const;
    // The head's position on the curve, 0 to 1.
    static double headOf(double progress) { return 1.36 * progress - 0.02; }
};

// The first screen: the animated logo while the stored session is restored, then the signed-in
// home, the sign-in screen, or the choice between retrying and signing in again.
class Splash : public QWidget {
    Q_OBJECT
public:
    // The splash leaves at the earliest this long after a restore started.
    static constexpr std::int64_t kMinShowMs = 1'400;
    static constexpr std::int64_t kFadeMs = 300;
    static constexpr std::int64_t kAnimationMs = 1'800;
    static inline const QColor kBackground{0xFF0B1411u};
    static inline const QColor kAccent{0xFF2FE0A4u};

    // Where the splash leads; each defaults to the app's own.
    struct Routes {
        std::function<kit::Task<RestoreOutcome>()> restore;
        std::function<kit::Task<QWidget *>()> afterSignIn;
        std::function<QWidget *()> login;
    };

    explicit Splash(Routes routes = {}, QWidget *parent = nullptr);
    ~Splash() override;

    bool failed() const { return _failed; }
    // The animation's value, 0 to 1.
    double animation() const { return _value; }
    void retry();
    void signInAgain();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static kit::Task<> _go(QPointer<Splash> self);
    void startAnimation();
    void rebuild();
    void layoutChoice();

    Routes _routes;
    bool _failed = false;
    double _value = 0;
    std::int64_t _animStart = 0;
    kit::TimerPtr _c;
    QWidget *_choice = nullptr;
    QLabel *_message = nullptr;
    QPushButton *_retry = nullptr;
    QPushButton *_relogin = nullptr;
};

} // namespace sarn
