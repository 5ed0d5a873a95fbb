// The preferences file: an INI file whose values are compact JSON. Every value of the file is
// read back with each getter; a value of the wrong kind fails with a format error, never more.

#include "kit/errors.h"
#include "platform/prefs.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

QTemporaryDir *folder = nullptr;
int serial = 0;

template <class F> void get(F &&read) {
    try {
        (void)read();
    } catch (const kit::Exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (!folder) folder = new QTemporaryDir();
    // A file of its own each time: QSettings keeps parsed files in a cache keyed by path.
    const QString path = folder->filePath(QStringLiteral("p%1.ini").arg(++serial));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    std::vector<std::string> keys = {"a", "drafts.u", "sound.on", "lang"};
    for (const QString &k : QSettings(path, QSettings::IniFormat).allKeys())
        keys.push_back(k.toStdString());
    {
        std::unique_ptr<platform::SettingsPrefs> prefs;
        try {
            prefs = platform::SettingsPrefs::open(path);
        } catch (const kit::Exception &) {
        }
        if (prefs) {
            for (const std::string &key : keys) {
                get([&] { return prefs->getString(key); });
                get([&] { return prefs->getInt(key); });
                get([&] { return prefs->getBool(key); });
                get([&] { return prefs->getDouble(key); });
                get([&] { return prefs->getStringList(key); });
                get([&] { return prefs->containsKey(key); });
            }
        }
    }
    QFile::remove(path);
    return 0;
}
