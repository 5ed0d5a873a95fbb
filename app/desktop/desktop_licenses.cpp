#include "app/desktop/desktop_licenses.h"

namespace sarn {

std::vector<LicenseEntry> &licenseRegistry() {
    static std::vector<LicenseEntry> entries;
    return entries;
}

void registerDesktopLicenses() {
    static bool done = false;
    if (done) return;
    done = true;
    auto &r = licenseRegistry();
    r.push_back({QStringLiteral("Qt"),
                 QStringLiteral("Qt is used under the GNU Lesser General Public License v3.")});
    r.push_back({QStringLiteral("QCoro"), QStringLiteral("QCoro is used under the MIT License.")});
    r.push_back({QStringLiteral("nlohmann/json"),
                 QStringLiteral("JSON for Modern C++ is used under the MIT License.")});
}

} // namespace sarn
