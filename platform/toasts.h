#pragma once

#include "kit/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Who the notifications belong to. On Windows the user model id groups the program's toasts in
// the action centre and the activator is the COM class the system starts for a click.
struct ToastIdentity {
    QString appName;
    QString appUserModelId;
    QString activatorId;
};

// The desktop's notification centre, as one program sees it: show, replace and withdraw the
// program's own notifications by a numeric id, and hear which one the user clicked. A payload
// is an opaque text of the caller; the click hands it back.
class Toasts {
public:
    using OnResponse = std::function<void(const QString &payload)>;

    virtual ~Toasts();

    // "windows" or "linux": the platform that shows the notifications.
    virtual QString platformName() const = 0;
    // Connects to the notification centre. `onResponse` runs on the event loop for every click
    // on one of this instance's notifications. Fails when no notification centre is there.
    virtual kit::Task<> init(ToastIdentity identity, OnResponse onResponse) = 0;
    // Shows a notification, replacing the one shown before under the same id. Without `sound`
    // the notification stays silent; with it the system's default sound plays.
    virtual kit::Task<> show(int id, QString title, QString body, QString payload, bool sound) = 0;
    virtual kit::Task<> cancel(int id) = 0;
    virtual kit::Task<> cancelAll() = 0;
    // The number of the program's notifications still on screen or in the action centre.
    virtual kit::Task<int> activeCount() = 0;
    // The payload of the notification whose click started this process; none otherwise.
    virtual kit::Task<std::optional<QString>> launchPayload() = 0;
    // Whether the program runs with a package identity (Windows); false elsewhere.
    virtual bool hasPackageIdentity() = 0;
    // Opens the system's notification settings; false when that could not be started.
    virtual bool openSystemSettings() = 0;

    // A new instance of the platform's notifications, or the test's stand-in once installed.
    static std::unique_ptr<Toasts> create();
    using Factory = std::function<std::unique_ptr<Toasts>()>;
    // Makes `factory` the maker of `create`; an empty one goes back to the platform's. Tests only.
    static void installFactory(Factory factory);
};

// The platform's own notifications (freedesktop notifications on Linux, toasts on Windows).
std::unique_ptr<Toasts> makeSystemToasts();

} // namespace platform
