/*
 * Holds the fixed list of message sounds and the id of the chosen one. init() takes over a stored
 * id, set() changes it, tells the listeners and writes it back, and current() resolves it through
 * byId(). Both writers test the id with known() first, so _currentId names an entry of options()
 * throughout.
 */
#include "app/stores/sound_prefs.h"

#include "app/services.h"
#include "app/l10n/l10n.h"
#include "platform/prefs.h"

#include <memory>

namespace sarn {

QString SoundOption::file() const {
    return id == QLatin1String("chime") ? QStringLiteral("sarn_chime") : "sarn_" + id;
}

// For example, "dew_drop_s" gives "sounds/sarn_dew_drop_s.wav".
QString SoundOption::asset() const { return "sounds/" + file() + ".wav"; }

QString SoundOption::label() const {
    if (id == QLatin1String("chime")) return tl(QStringLiteral("叮咚（默认）"));
    // The name, the length and the pattern that joins them are translated separately, so a
    // language can reorder the two. "dew_drop_s" reads "露珠 · 短" in the source language.
    const QString length = tl(isShort ? QStringLiteral("短") : QStringLiteral("中"));
    return tl(QStringLiteral("{0} · {1}"), {tl(name).toStdString(), length.toStdString()});
}

const std::vector<SoundOption> &SoundPrefs::options() {
    // The list is static because byId() hands out references into it. The ids are also the stored
    // values: renaming one makes init() reject a choice saved under the old id.
    static const std::vector<SoundOption> list{
        {QStringLiteral("chime"), QStringLiteral("叮咚"), false},
        {QStringLiteral("clear_link_s"), QStringLiteral("清澈连接"), true},
        {QStringLiteral("clear_link_m"), QStringLiteral("清澈连接"), false},
        {QStringLiteral("warm_knock_s"), QStringLiteral("温暖敲击"), true},
        {QStringLiteral("warm_knock_m"), QStringLiteral("温暖敲击"), false},
        {QStringLiteral("dew_drop_s"), QStringLiteral("露珠"), true},
        {QStringLiteral("dew_drop_m"), QStringLiteral("露珠"), false},
        {QStringLiteral("soft_halo_s"), QStringLiteral("柔光"), true},
        {QStringLiteral("soft_halo_m"), QStringLiteral("柔光"), false},
        {QStringLiteral("pulse_s"), QStringLiteral("Sarn 脉冲"), true},
        {QStringLiteral("pulse_m"), QStringLiteral("Sarn 脉冲"), false},
    };
    return list;
}

bool SoundPrefs::known(const QString &id) {
    for (const SoundOption &o : options())
        if (o.id == id) return true;
    return false;
}

const SoundOption &SoundPrefs::byId(const QString &id) {
    for (const SoundOption &o : options())
        if (o.id == id) return o;
    return options().front();
}

SoundPrefs &SoundPrefs::I() { return Services::I().get<SoundPrefs>(); }

kit::Task<> SoundPrefs::init() {
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        const std::optional<std::string> stored = prefs->getString(kKey);
        if (stored && known(QString::fromStdString(*stored)))
            _currentId = QString::fromStdString(*stored);
    } catch (const std::exception &) {
    }
}

kit::Task<> SoundPrefs::set(QString id) {
    if (!known(id) || id == _currentId) co_return;
    // Memory and listeners come before the store, so the interface need not wait for the write. If
    // that fails, the choice still holds until the program ends.
    _currentId = id;
    notifyListeners();
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        auto w = prefs->setString(kKey, id.toStdString());
        co_await std::move(w);
    } catch (const std::exception &) {
    }
}

} // namespace sarn
