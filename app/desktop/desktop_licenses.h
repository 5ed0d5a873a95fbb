#pragma once

#include <QString>

#include <vector>

namespace sarn {

// One licence notice shown by the about screen.
struct LicenseEntry {
    QString package;
    QString text;
};

// The licence registry of the app.
std::vector<LicenseEntry> &licenseRegistry();

// Adds the desktop build's licence notices to the registry, once.
void registerDesktopLicenses();

} // namespace sarn
