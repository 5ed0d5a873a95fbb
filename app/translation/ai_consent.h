#pragma once

#include "kit/change_notifier.h"
#include "kit/errors.h"
#include "kit/task.h"

#include <QString>
#include <QStringList>

namespace sarn {

// Why a consent load or save failed: "consent unavailable", "provider disclosure missing",
// "consent not saved" or "consent mismatch". Its text form is the message alone.
class ConsentError : public kit::Exception {
public:
    using Exception::Exception;
    std::string typeName() const override { return "ConsentError"; }
    std::string toString() const override { return message(); }
};

// The signed-in user's consent to AI translation, as the side server keeps it at
// "/v1/me/translation-consent". It belongs to one user at a time; `enabled` ignores a consent
// loaded for anyone but the user signed in now.
class AiConsent : public kit::ChangeNotifier {
    Q_OBJECT
public:
    static constexpr std::int64_t kTimeoutMs = 15'000;

    static AiConsent &I();

    // Resets the state to the signed-in user, then reads the server's consent. Fails with a
    // ConsentError, or with the time-out or transport error; the reset state then remains.
    kit::Task<> load();
    // Stores the user's answer to the loaded consent version. Fails with a ConsentError, or
    // with the time-out or transport error; the state then stays as it was.
    kit::Task<> save(bool accepted);

    bool enabled() const;

    const QString &userID() const { return _userID; }
    const QString &version() const { return _version; }
    const QStringList &providers() const { return _providers; }
    bool accepted() const { return _accepted; }
    bool decided() const { return _decided; }

private:
    QString _userID;
    QString _version;
    QStringList _providers;
    bool _accepted = false;
    bool _decided = false;
};

} // namespace sarn
