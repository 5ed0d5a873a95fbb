#pragma once

#include "kit/clock.h"
#include "kit/stream.h"
#include "kit/task.h"
#include "platform/connectivity.h"

#include <cstdint>

namespace sarn {

// The desktop's watch of sleep and network, and its notification side of the IM session.
class DesktopServices {
public:
    // The ticker's period, and the gap between ticks that counts as a sleep of the machine.
    static constexpr std::int64_t kTickMs = 5'000;
    static constexpr std::int64_t kSleepGapMs = 25'000;

    static DesktopServices &I();

    // Runs once.
    kit::Task<> init();
    // Cancels what init attached and sets the taskbar badge to 0.
    kit::Task<> detach();

    bool attached() const { return _attached; }
    std::int64_t badge() const { return _badge; }

private:
    void tick();

    bool _initialised = false;
    bool _attached = false;
    std::int64_t _badge = 0;
    std::int64_t _lastTick = 0;
    kit::TimerPtr _ticker;
    kit::Stream<platform::ConnectivityList>::Subscription _net;
    QMetaObject::Connection _imListener;
};

} // namespace sarn
