#include "app/translation/remote_flags.h"

#include "platform/prefs.h"

#include <QDebug>

#include <memory>

namespace sarn {

namespace {
std::unique_ptr<RemoteFlags> &instance() {
    static std::unique_ptr<RemoteFlags> i;
    return i;
}

bool isFeature(const QString &name) {
    return name == QLatin1String("drafts") || name == QLatin1String("reactionFold") ||
           name == QLatin1String("stickers");
}
} // namespace

RemoteFlags &RemoteFlags::I() {
    if (!instance()) instance() = std::make_unique<RemoteFlags>();
    return *instance();
}

void RemoteFlags::resetForTest() { instance().reset(); }

kit::Task<> RemoteFlags::load() {
    std::set<QString> off;
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        const auto list = prefs->getStringList(kKey);
        if (list) {
            for (const std::string &s : *list) {
                const QString name = QString::fromStdString(s);
                if (isFeature(name)) off.insert(name);
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "remote_flags load: " + QString::fromStdString(kit::describe(e));
        off.clear();
    }
    _off = std::move(off);
}

} // namespace sarn
