#include "app/desktop/desktop_services.h"

#include "app/desktop/desktop_prefs.h"
#include "app/services.h"
#include "app/session/im_service.h"

#include <QDebug>

namespace sarn {

DesktopServices &DesktopServices::I() { return Services::I().get<DesktopServices>(); }

kit::Task<> DesktopServices::init() {
    if (_initialised) co_return;
    _initialised = true;
    _attached = true;
    _imListener = ImService::I().addListener([this] { _badge = ImService::I().totalUnread(); });
    _lastTick = kit::Clock::I().monotonic();
    _ticker = kit::Clock::I().periodic(kTickMs, [this] { tick(); });
    _net = platform::Connectivity::I().changes().listen([](const platform::ConnectivityList &l) {
        if (!l.empty() && !platform::contains(l, platform::ConnectivityKind::none))
            kit::launch(ImService::I().nudgeNetwork(), "nudge network");
    });
    auto prefs = DesktopPrefs::I().init();
    co_await std::move(prefs);
}

void DesktopServices::tick() {
    const std::int64_t now = kit::Clock::I().monotonic();
    const std::int64_t gap = now - _lastTick;
    _lastTick = now;
    // The machine slept (timers stood still): treat it as coming back after that long.
    if (gap > kSleepGapMs) kit::launch(ImService::I().wake(gap), "wake");
}

kit::Task<> DesktopServices::detach() {
    if (!_attached) co_return;
    _attached = false;
    ImService::I().removeListener(_imListener);
    _badge = 0;
    co_return;
}

} // namespace sarn
