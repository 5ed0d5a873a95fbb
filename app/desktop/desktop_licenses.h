#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace sarn {

// One licence notice of the licence page: the packages it covers and its text.
struct LicenseEntry {
    QStringList packages;
    QString text;
};

// The licence page's sources: each collector yields its notices whenever the page asks.
class LicenseRegistry {
public:
    using Collector = std::function<std::vector<LicenseEntry>()>;

    static LicenseRegistry &I();
    void addCollector(Collector collector) { _collectors.push_back(std::move(collector)); }
    // Every collector's notices, in the order the collectors were added.
    std::vector<LicenseEntry> collect() const;

private:
    std::vector<Collector> _collectors;
};

// The program's own notices, in order: the IM core library, the IM API layer, and the offer
// of the corresponding source code.
std::vector<LicenseEntry> desktopLicenseNotices();

// Adds the program's licence notices to the registry, once per process.
void registerDesktopLicenses();

} // namespace sarn
