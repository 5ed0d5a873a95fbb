#include "app/media/temp_name.h"

#include "app/services.h"
#include "kit/clock.h"
#include "kit/errors.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <functional>

namespace sarn {

namespace {

// The last number handed out; a service, so that each test starts from its own clock.
struct TempNames {
    std::int64_t last = 0;
};

constexpr int kAttempts = 100;

QString nextName(const QString &prefix, const QString &suffix) {
    std::int64_t &last = Services::I().get<TempNames>().last;
    std::int64_t micros = kit::Clock::I().now() * 1000;
    if (micros <= last) micros = last + 1;
    last = micros;
    return platform::Paths::temporary() + QLatin1Char('/') + prefix + QString::number(micros) +
           suffix;
}

// Tries names until `create` makes one exclusively.
QString createNew(const QString &prefix, const QString &suffix,
                  const std::function<bool(const QString &)> &create) {
    QString path;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path = nextName(prefix, suffix);
        if (create(path)) return path;
    }
    throw kit::Exception("Unable to create a temporary file like " + path.toStdString());
}

} // namespace

QString uniqueTempPath(const QString &prefix, const QString &suffix) {
    return createNew(prefix, suffix, [](const QString &path) {
        QFile file(path);
        // NewOnly: the system guarantees that this call created the file.
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
}

QString uniqueTempFolder(const QString &prefix) {
    return createNew(prefix, QString(), [](const QString &path) {
        // mkdir fails on an existing name, so the folder is ours.
        if (!QDir().mkdir(path)) return false;
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        return true;
    });
}

} // namespace sarn
