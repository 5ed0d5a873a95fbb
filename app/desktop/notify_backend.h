#pragma once

#include "kit/task.h"
#include "platform/toasts.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sarn {

enum class NotifyPermission { unknown, granted, denied };

// "unknown", "granted", "denied".
const char *nameOf(NotifyPermission permission);

// The program's toast notifications: one instance of the platform's notifications under the
// program's identity. Until `init` every operation but the permission fails.
class LocalNotificationsBackend {
public:
    static constexpr const char *kAppName = "Sarn Me";
    static constexpr const char *kAppUserModelId = "VORNTEL.SarnMe.Desktop";
    // The COM class Windows starts or activates for a click; the same in every build, since the
    // start-menu shortcut registers it.
    static constexpr const char *kActivatorId = "{6F3C9A2E-4B7D-4E15-9C8A-2D5E7B1F0A63}";

    // A click hands a non-empty payload to `onTap`; an empty one is dropped.
    kit::Task<> init(std::function<void(const QString &payload)> onTap);
    kit::Task<> show(QString body, int id, QString payload, bool sound, QString title);
    kit::Task<> cancel(int id);
    kit::Task<> cancelAll();
    // The platforms served here cannot refuse: always granted.
    NotifyPermission permission() const { return NotifyPermission::granted; }
    QString permissionName() const { return QString::fromLatin1(nameOf(permission())); }
    // The payload of the toast whose click started the process; none otherwise or on failure.
    kit::Task<std::optional<QString>> launchPayload();
    kit::Task<int> activeCount();
    // False on failure.
    bool hasPackageIdentity();
    void openSystemSettings();
    // "windows", "linux", or the test's; empty before init.
    QString platformName() const;

private:
    platform::Toasts &toasts();

    std::unique_ptr<platform::Toasts> _toasts;
};

} // namespace sarn
