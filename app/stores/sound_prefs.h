#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

#include <QString>

#include <vector>

namespace sarn {

// One message sound the user can choose.
struct SoundOption {
    QString id;
    // The Chinese source text of its label.
    QString name;
    bool isShort = false;

    // "sarn_chime" for "chime", else "sarn_" + id.
    QString file() const;
    // The sound in the asset bundle: "sounds/<file>.wav".
    QString asset() const;
    // The label in the interface language.
    QString label() const;
};

// The chosen message sound, one value for the installation under "msg_sound".
class SoundPrefs : public kit::ChangeNotifier {
    Q_OBJECT
public:
    static constexpr const char *kKey = "msg_sound";

    static SoundPrefs &I();

    // The 11 sounds, the default ("chime") first.
    static const std::vector<SoundOption> &options();
    // The option with `id`, else the first.
    static const SoundOption &byId(const QString &id);

    // Reads the stored choice once at start; an unknown id or a failing store keeps "chime".
    // Does not notify.
    kit::Task<> init();
    // Chooses a known option other than the current one, notifies, then stores it (a failing
    // store is ignored).
    kit::Task<> set(QString id);

    const SoundOption &current() const { return byId(_currentId); }
    const QString &currentId() const { return _currentId; }

private:
    static bool known(const QString &id);

    QString _currentId = QStringLiteral("chime");
};

} // namespace sarn
