#pragma once

#include "kit/task.h"

#include <QString>

namespace platform {

// Starts the program when the user signs in: the "SarnMe" value of the user's Run key on
// Windows, an XDG autostart entry elsewhere. Nothing is cached; every read asks the system.
class Autostart {
public:
    virtual ~Autostart() = default;

    virtual kit::Task<bool> isEnabled() = 0;
    // Turns it on or off and answers the state read back afterwards. Fails with
    // kit::PlatformException when the system refuses the change.
    virtual kit::Task<bool> set(bool enabled) = 0;

    // The autostart in use: the system's unless a test installed another.
    static Autostart &I();
    // Installs `autostart` (not owned); nullptr goes back to the system's.
    static void install(Autostart *autostart);
};

// The system's autostart for the running executable.
class SystemAutostart : public Autostart {
public:
    // `entryFolder` is where the XDG entry goes; empty takes the user's autostart folder. It
    // has no meaning on Windows.
    explicit SystemAutostart(QString entryFolder = {});

    kit::Task<bool> isEnabled() override;
    kit::Task<bool> set(bool enabled) override;

    // The XDG entry that starts `executable` (Linux).
    static QByteArray desktopEntry(const QString &executable);
    QString entryPath() const;

private:
    QString _entryFolder;
};

} // namespace platform
