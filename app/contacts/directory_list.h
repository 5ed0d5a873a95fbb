#pragma once

#include "app/side_server/directory.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sarn {

// The name the signed-in user sees for a colleague: their alias, else the directory nickname.
QString displayName(const Member &member);

// The section of the contacts list a display name falls under: its first user-perceived
// character upper-cased when that is one letter A to Z, else "#" (also for a blank name).
QString groupKey(const QString &displayName);
// Section order: plain text order with "#" after every letter.
bool groupKeyBefore(const QString &a, const QString &b);

// The directory as the contacts list shows it, built once per directory or alias change: every
// member with the lower-cased texts a search matches, in list order (section, then lower-cased
// display name in code-unit order, directory order on ties). A search then only scans.
class ContactsIndex {
public:
    struct Entry {
        const Member *member = nullptr;
        QString name;
        QString key;
        QString nameLower;
        QString nickLower;
        QString idLower;
        // The lower-cased display name, nickname (when an alias hides it) and user ID, each
        // after a NUL: one scan per person tests all three, and no query spans two.
        std::u16string haystack;
        // One bit per code unit value modulo 64 found in the haystack: a query with a unit
        // whose bit is clear cannot match, which rules most people out without a scan.
        std::uint64_t units = 0;
    };

    ContactsIndex() = default;
    // `members` must outlive the index; `nameOf` gives each member's display name.
    ContactsIndex(const std::vector<Member> &members,
                  const std::function<QString(const Member &)> &nameOf);

    // Entries whose display name, nickname or user ID contains `query` (already trimmed and
    // lower-cased), in list order; every entry for an empty query.
    std::vector<const Entry *> filter(const QString &query) const;
    const std::vector<Entry> &entries() const { return _entries; }

private:
    std::vector<Entry> _entries;
};

} // namespace sarn
