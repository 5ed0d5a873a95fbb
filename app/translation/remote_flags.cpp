/*
 * Loads the names of switched-off features from the preferences into the set that `on` tests. The
 * names are gathered in a local set and moved in at the end, so a lookup during the wait still
 * sees the earlier flags.
 */
#include "app/translation/remote_flags.h"

#include "app/services.h"
#include "platform/prefs.h"

#include <QDebug>

#include <memory>

namespace sarn {

namespace {
bool isFeature(const QString &name) {
    return name == QLatin1String("drafts") || name == QLatin1String("reactionFold") ||
           name == QLatin1String("stickers");
}
} // namespace

RemoteFlags &RemoteFlags::I() { return Services::I().get<RemoteFlags>(); }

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
        // Drops names gathered before the failure, so a partly read list switches nothing off.
        off.clear();
    }
    _off = std::move(off);
}

} // namespace sarn
