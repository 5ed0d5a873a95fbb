/*
 * Keeps the display mode in memory and mirrors it to the preferences as a short name. `nameOf` and
 * `transModeNamed` are inverses for the three modes, so what `set` writes, `init` can read at the
 * next start. Changing a name would make values already stored under the old one unknown.
 */
#include "app/translation/trans_prefs.h"

#include "app/services.h"
#include "platform/prefs.h"

#include <memory>

namespace sarn {

QString nameOf(TransMode mode) {
    switch (mode) {
    case TransMode::both:
        return QStringLiteral("both");
    case TransMode::translated:
        return QStringLiteral("translated");
    case TransMode::original:
        return QStringLiteral("original");
    }
    return QStringLiteral("both");
}

QString toString(TransMode mode) { return QStringLiteral("TransMode.") + nameOf(mode); }

std::optional<TransMode> transModeNamed(const QString &name) {
    // A new mode must join this list too, or its stored name is never recognised.
    for (TransMode m : {TransMode::both, TransMode::translated, TransMode::original})
        if (nameOf(m) == name) return m;
    return std::nullopt;
}

TransPrefs &TransPrefs::I() { return Services::I().get<TransPrefs>(); }

kit::Task<> TransPrefs::init() {
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        const std::optional<std::string> stored = prefs->getString(kKey);
        if (stored) {
            if (auto m = transModeNamed(QString::fromStdString(*stored))) _mode = *m;
        }
    } catch (const std::exception &) {
        // The mode stays as it is.
    }
}

kit::Task<> TransPrefs::set(TransMode mode) {
    // Setting the current mode again notifies nobody and writes nothing.
    if (mode == _mode) co_return;
    _mode = mode;
    notifyListeners();
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        auto w = prefs->setString(kKey, nameOf(mode).toStdString());
        co_await std::move(w);
    } catch (const std::exception &) {
    }
}

} // namespace sarn
