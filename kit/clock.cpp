/*
 * Supplies wall time, monotonic time and timers through one replaceable current clock. A timer
 * request has its duration checked first and only then reaches the virtual startTimer, which the
 * system clock answers with a wrapper around a QTimer. A delay is a one-shot timer whose callback
 * completes the Completer being awaited. The installed clock is a borrowed pointer, so it must
 * stay alive until another clock or null is installed.
 */
#include "kit/clock.h"

#include "kit/errors.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace kit {

namespace {

Clock *g_installed = nullptr;

class QtTimer : public Timer {
public:
    QtTimer(std::int64_t ms, bool periodic, std::function<void()> fn) : _fn(std::move(fn)) {
        _timer = new QTimer();
        // Precise: coarse timers may fire up to 5 % early, and timing rules count on "not before".
        _timer->setTimerType(Qt::PreciseTimer);
        _timer->setSingleShot(!periodic);
        _timer->setInterval(static_cast<int>(ms));
        QObject::connect(_timer, &QTimer::timeout, [this] {
            auto fn = _fn; // the callback may destroy this timer
            // The flag is shared, not a plain member, because after fn() this object may be gone;
            // from there on only these local copies may be touched.
            auto firing = _firing;
            *firing = true;
            fn();
            *firing = false;
        });
        _timer->start();
    }
    ~QtTimer() override {
        _timer->stop();
        QObject::disconnect(_timer, nullptr, nullptr, nullptr);
        // A timer destroyed from its own callback is still inside the signal emission.
        if (*_firing) {
            *_firing = false;
            _timer->deleteLater();
        } else {
            delete _timer;
        }
    }
    void cancel() override { _timer->stop(); }
    bool isActive() const override { return _timer->isActive(); }

private:
    QTimer *_timer;
    std::function<void()> _fn;
    std::shared_ptr<bool> _firing = std::make_shared<bool>(false);
};

} // namespace

Clock &Clock::I() {
    static SystemClock system;
    return g_installed ? *g_installed : system;
}

void Clock::install(Clock *clock) { g_installed = clock; }

TimerPtr Clock::oneShot(std::int64_t ms, std::function<void()> fn) {
    // Only the upper bound throws: 2147483648 is refused, while -5 passes and is raised to 0
    // below.
    if (ms > kMaxDurationMs)
        throw ArgumentError("timer delay out of range: " + std::to_string(ms) + " ms");
    return startTimer(std::max<std::int64_t>(0, ms), false, std::move(fn));
}

TimerPtr Clock::periodic(std::int64_t ms, std::function<void()> fn) {
    if (ms < 1 || ms > kMaxDurationMs)
        throw ArgumentError("timer period out of range: " + std::to_string(ms) + " ms");
    return startTimer(ms, true, std::move(fn));
}

Task<> Clock::delay(std::int64_t ms) {
    Completer<> done;
    // The timer lives in the coroutine frame, since dropping the pointer would cancel it and the
    // await would never end.
    auto timer = oneShot(ms, [done]() mutable { done.complete(); });
    co_await done;
}

std::int64_t SystemClock::now() const { return QDateTime::currentMSecsSinceEpoch(); }

std::int64_t SystemClock::monotonic() const {
    // The first call starts the timer, so readings count from that call and mean something only as
    // differences.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

TimerPtr SystemClock::startTimer(std::int64_t ms, bool periodic, std::function<void()> fn) {
    return std::make_unique<QtTimer>(ms, periodic, std::move(fn));
}

} // namespace kit
