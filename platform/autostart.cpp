/*
 * Hands out the process-wide autostart: the installed one while its pointer is set, otherwise a
 * system one built on first use.
 */
#include "platform/autostart.h"

namespace platform {

namespace {

Autostart *&installed() {
    static Autostart *a = nullptr;
    return a;
}

} // namespace

Autostart &Autostart::I() {
    if (auto *a = installed()) return *a;
    static SystemAutostart system;
    return system;
}

void Autostart::install(Autostart *autostart) { installed() = autostart; }

SystemAutostart::SystemAutostart(QString entryFolder) : _entryFolder(std::move(entryFolder)) {}

} // namespace platform
