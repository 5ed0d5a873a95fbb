#include "app/desktop/notify_backend.h"

#include "kit/errors.h"

#include <QDebug>

namespace sarn {

const char *nameOf(NotifyPermission permission) {
    switch (permission) {
    case NotifyPermission::unknown:
        return "unknown";
    case NotifyPermission::granted:
        return "granted";
    case NotifyPermission::denied:
        return "denied";
    }
    return "unknown";
}

platform::Toasts &LocalNotificationsBackend::toasts() {
    if (!_toasts) throw kit::StateError("notifications are not initialised");
    return *_toasts;
}

kit::Task<> LocalNotificationsBackend::init(std::function<void(const QString &)> onTap) {
    if (!_toasts) _toasts = platform::Toasts::create();
    platform::ToastIdentity identity{QString::fromLatin1(kAppName),
                                     QString::fromLatin1(kAppUserModelId),
                                     QString::fromLatin1(kActivatorId)};
    auto started =
        _toasts->init(std::move(identity), [onTap = std::move(onTap)](const QString &payload) {
            if (!payload.isEmpty() && onTap) onTap(payload);
        });
    co_await std::move(started);
}

kit::Task<> LocalNotificationsBackend::show(QString body, int id, QString payload, bool sound,
                                            QString title) {
    auto shown = toasts().show(id, std::move(title), std::move(body), std::move(payload), sound);
    co_await std::move(shown);
}

kit::Task<> LocalNotificationsBackend::cancel(int id) {
    auto done = toasts().cancel(id);
    co_await std::move(done);
}

kit::Task<> LocalNotificationsBackend::cancelAll() {
    auto done = toasts().cancelAll();
    co_await std::move(done);
}

kit::Task<std::optional<QString>> LocalNotificationsBackend::launchPayload() {
    try {
        auto read = toasts().launchPayload();
        std::optional<QString> payload = co_await std::move(read);
        co_return payload;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

kit::Task<int> LocalNotificationsBackend::activeCount() {
    auto counted = toasts().activeCount();
    const int n = co_await std::move(counted);
    co_return n;
}

bool LocalNotificationsBackend::hasPackageIdentity() {
    try {
        return toasts().hasPackageIdentity();
    } catch (const std::exception &) {
        return false;
    }
}

void LocalNotificationsBackend::openSystemSettings() {
    try {
        if (!toasts().openSystemSettings())
            qDebug().noquote() << "open notification settings failed: not available";
    } catch (const std::exception &e) {
        qDebug().noquote() << "open notification settings failed:"
                           << QString::fromStdString(kit::describe(e));
    }
}

QString LocalNotificationsBackend::platformName() const {
    return _toasts ? _toasts->platformName() : QString();
}

} // namespace sarn
