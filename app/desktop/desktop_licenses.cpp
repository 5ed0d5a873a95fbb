/*
 * Gathers licence notices through callbacks held in a process-wide registry. Registration adds two
 * collectors, first the program's own notices and then those of the linked libraries, and collect
 * runs them in that order on each call. The texts are therefore built on demand, and the contact
 * address is read when the notices are asked for, not when they are registered.
 */
#include "app/desktop/desktop_licenses.h"

#include "app/config.h"

namespace sarn {

LicenseRegistry &LicenseRegistry::I() {
    // Built on first use, so it exists for whichever caller comes first, even during static
    // initialisation.
    static LicenseRegistry registry;
    return registry;
}

std::vector<LicenseEntry> LicenseRegistry::collect() const {
    std::vector<LicenseEntry> out;
    // Results are appended as they come, without sorting or merging: two collectors that name the
    // same package yield two entries.
    for (const auto &c : _collectors) {
        auto some = c();
        out.insert(out.end(), some.begin(), some.end());
    }
    return out;
}

std::vector<LicenseEntry> desktopLicenseNotices() {
    // The privacy address is preferred; the admin address stands in when that one is empty.
    const QString contact =
        Config::privacyUrl().isEmpty() ? Config::adminUrl() : Config::privacyUrl();
    return {
        {{QStringLiteral("IM SDK Core (im-sdk-core, pinned upstream release)")},
         QStringLiteral(
             "The IM core library of Sarn Me is the open-source IM SDK core, built by VORNTEL "
             "from its upstream source at the pinned release tag, together with VORNTEL's bridge "
             "code.\n"
             "The licence file of the upstream repository is the GNU Affero General Public "
             "License v3.0, while its readme and the headers of its source files state the "
             "Apache License 2.0.\n"
             "The full licence texts are in the upstream repository.\n"
             "The corresponding source code is offered as described under \"Source code\".")},
        {{QStringLiteral("chatcore_kit (IM API layer)")},
         QStringLiteral("The IM API layer chatcore_kit is licensed under the GNU Affero General "
                        "Public License v3.0, as stated in the licence file that comes with it.")},
        {{QStringLiteral("Source code")},
         QStringLiteral("VORNTEL provides the source code corresponding to this build (the IM "
                        "core version, the bridge code and the build scripts) on request and "
                        "with each release.\n"
                        "Contact: %1\n"
                        "The place of publication and the terms of this offer are to be "
                        "confirmed by VORNTEL before public distribution.")
             .arg(contact)},
    };
}

void registerDesktopLicenses() {
    static bool done = false;
    // addCollector appends without looking for duplicates, so a second registration would list
    // each notice twice.
    if (done) return;
    done = true;
    LicenseRegistry::I().addCollector(desktopLicenseNotices);
    // The libraries every build links, as the build has always listed them.
    LicenseRegistry::I().addCollector([] {
        return std::vector<LicenseEntry>{
            {{QStringLiteral("Qt")},
             QStringLiteral("Qt is used under the GNU Lesser General Public License v3.")},
            {{QStringLiteral("QCoro")}, QStringLiteral("QCoro is used under the MIT License.")},
            {{QStringLiteral("nlohmann/json")},
             QStringLiteral("JSON for Modern C++ is used under the MIT License.")},
        };
    });
}

} // namespace sarn
