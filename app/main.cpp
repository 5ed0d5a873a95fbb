/*
 * Binds the app's services to a set of start-up steps and runs them in a fixed order. The engine
 * calls `sarn_app_entry`, which attaches the engine, gathers the arguments and launches
 * `runStartup` with the steps from `defaultStartupSteps`. `runStartup` reaches stores, window and
 * desktop services through those steps, so a caller can pass others; the sign-out hooks of
 * `ImService` it touches directly. Two answers end it early: a self-test that has run, and an
 * instance lock that was not obtained.
 */
#include "app/desktop/desktop_binding.h"
#include "app/desktop/desktop_licenses.h"
#include "app/desktop/desktop_self_test.h"
#include "app/desktop/desktop_services.h"
#include "app/desktop/single_instance.h"
#include "app/desktop/window_service.h"
#include "app/l10n/l10n.h"
#include "app/pages/app_shell.h"
#include "app/pages/startup.h"
#include "app/session/auth_diag.h"
#include "app/stores/drafts.h"
#include "app/media/file_open.h"
#include "app/session/im_service.h"
#include "app/stores/sound_prefs.h"
#include "app/translation/remote_flags.h"
#include "app/translation/trans_prefs.h"
#include "app/ui/http_fetch.h"

#include "kit/binding.h"
#include "kit/engine_host.h"
#include "kit/export.h"
#include "kit/ui/run_app.h"

#include <QStringList>

namespace sarn {

namespace {

// Takes the step by value: the coroutine's frame then owns the function object, and whatever it
// captured stays alive until the step's task has ended.
template <class T> kit::Task<> awaitStep(std::function<kit::Task<T>()> step) {
    auto t = step();
    co_await std::move(t);
}

} // namespace

StartupSteps defaultStartupSteps() {
    StartupSteps s;
    s.ensureBinding = [] { SarnDesktopBinding::ensureInitialized(); };
    s.selfTest = [](QStringList args) { return runDesktopSelfTest(std::move(args)); };
    s.loadDiag = [] { return AuthDiag::I().load(); };
    s.loadFlags = [] { return RemoteFlags::I().load(); };
    s.initTransPrefs = [] { return TransPrefs::I().init(); };
    s.initSoundPrefs = [] { return SoundPrefs::I().init(); };
    s.initL10n = [] { return L10n::I().init(); };
    s.cleanOldFiles = [] { return FileOpen::cleanOld(); };
    s.clearDrafts = [] { return Drafts::I().clearAll(); };
    s.detachDesktop = [] { return DesktopServices::I().detach(); };
    s.registerLicenses = [] { registerDesktopLicenses(); };
    s.acquireInstance = [](std::function<void()> onShow) {
        return SingleInstance::acquire(std::move(onShow));
    };
    s.showWindow = [] { return WindowService::I().show(); };
    s.releaseInstance = [] { return SingleInstance::release(); };
    s.exit = [](int code) { desktopExit()(code); };
    // Both calls share one step, so the handling of system quit requests is in place before the
    // window is initialised.
    s.initWindow = [] {
        WindowService::quitOnSystemRequests();
        return WindowService::I().init();
    };
    s.initDesktop = [] { return DesktopServices::I().init(); };
    s.setQuitAction = [](std::function<kit::Task<>()> action) {
        WindowService::I().onQuit = std::move(action);
    };
    // The fetcher is installed before the app's first widget exists, so no image is requested
    // without it.
    s.runApp = [] {
        installHttpImageFetcher();
        kit::runApp(new App());
    };
    return s;
}

kit::Task<> runStartup(QStringList args, StartupSteps s) {
    // 1. The binding's messenger carries the IM channel; it precedes every IM call.
    s.ensureBinding();
    // 2. The notification self-test ends the process when it is asked for.
    auto selfTest = s.selfTest(args);
    const bool selfTested = co_await std::move(selfTest);
    if (selfTested) co_return;
    // 3. Stored state, one after the other.
    for (const auto &load :
         {s.loadDiag, s.loadFlags, s.initTransPrefs, s.initSoundPrefs, s.initL10n}) {
        // Nothing here catches, so a load that must not stop start-up has to deal with its own
        // failures, as `L10n::init` does for its store and tables.
        auto t = awaitStep<void>(load);
        co_await std::move(t);
    }
    // 4. Not awaited.
    kit::launch(awaitStep<void>(s.cleanOldFiles), "clean old files");
    // 5.
    ImService::I().signOutHooks.push_back(s.clearDrafts);
    // 6.
    s.registerLicenses();
    // 7. A running instance shows its window instead of this one.
    auto showWindow = s.showWindow;
    // The callback keeps its own copy of the step instead of a reference to `s`, because it may be
    // called after this coroutine's frame is gone.
    auto acquire = s.acquireInstance([showWindow] { kit::launch(showWindow(), "show window"); });
    const bool holder = co_await std::move(acquire);
    // The return matters as well as the exit: should the exit step come back, no window is
    // created.
    if (!holder) {
        s.exit(0);
        co_return;
    }
    // 8.
    auto window = awaitStep<void>(s.initWindow);
    co_await std::move(window);
    auto desktop = awaitStep<void>(s.initDesktop);
    co_await std::move(desktop);
    // 9. Hooks run in order at sign-out: drafts, then desktop notifications.
    ImService::I().signOutHooks.push_back(s.detachDesktop);
    // 10. Quitting frees the lock.
    s.setQuitAction(s.releaseInstance);
    // 11.
    s.runApp();
}

} // namespace sarn

// The app library's entry point, called by the engine with the arguments after the program name.
SARN_C_EXPORT int sarn_app_entry(kit::EngineHost *engine, int argc, const char *const *argv) {
    kit::attachEngine(engine);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    // The steps and arguments are passed by value and so outlive this function. The 0 below says
    // nothing about how start-up went.
    kit::launch(sarn::runStartup(args, sarn::defaultStartupSteps()), "start-up");
    return 0;
}
