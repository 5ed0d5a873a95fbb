/*
 * Turns directory members into sorted, searchable list entries. The constructor derives each
 * entry's name, section and lower-cased texts, packs the texts into one haystack with a bit
 * summary and sorts the result; filter checks the summary first and scans only the entries that
 * pass. Entries point into the caller's member vector and filter returns pointers into the index,
 * so changing or replacing either one leaves the pointers taken from it dangling.
 */
#include "app/contacts/directory_list.h"

#include "app/stores/remarks.h"
#include "kit/ui/graphemes.h"

#include <algorithm>

namespace sarn {

namespace {

const QString kOtherKey = QStringLiteral("#");

bool isAsciiCapital(const QString &s) {
    return s.size() == 1 && s[0] >= QLatin1Char('A') && s[0] <= QLatin1Char('Z');
}

// Units 64 apart share a bit: "a" (97) and "!" (33) both set bit 33. A set bit therefore proves
// nothing, while a clear one proves the unit is absent.
std::uint64_t unitBits(std::u16string_view text) {
    std::uint64_t bits = 0;
    for (char16_t c : text)
        bits |= std::uint64_t(1) << (c % 64);
    return bits;
}

} // namespace

QString displayName(const Member &member) {
    return Remarks::I().name(member.userID, member.nickname);
}

QString groupKey(const QString &displayName) {
    const QString trimmed = displayName.trimmed();
    if (trimmed.isEmpty()) return kOtherKey;
    // Upper-casing may lengthen the text: "ß" becomes "SS", fails the one-unit test and lands
    // under "#", as "é" does by becoming "É".
    const QString first = kit::firstGrapheme(trimmed).toUpper();
    return isAsciiCapital(first) ? first : kOtherKey;
}

bool groupKeyBefore(const QString &a, const QString &b) {
    const bool aOther = a == kOtherKey;
    const bool bOther = b == kOtherKey;
    // Needed because "#" (35) would otherwise sort before "A" (65).
    if (aOther != bOther) return bOther;
    return a < b;
}

ContactsIndex::ContactsIndex(const std::vector<Member> &members,
                             const std::function<QString(const Member &)> &nameOf) {
    _entries.reserve(members.size());
    for (const Member &m : members) {
        Entry e;
        e.member = &m;
        e.name = nameOf(m);
        e.key = groupKey(e.name);
        e.nameLower = e.name.toLower();
        e.nickLower = m.nickname.toLower();
        e.idLower = m.userID.toLower();
        for (const QString *part : {&e.nameLower, &e.nickLower, &e.idLower}) {
            if (part == &e.nickLower && e.nickLower == e.nameLower) continue;
            e.haystack += u'\0';
            e.haystack.append(reinterpret_cast<const char16_t *>(part->utf16()),
                              std::size_t(part->size()));
        }
        e.units = unitBits(e.haystack);
        _entries.push_back(std::move(e));
    }
    // Sorting by name and then grouping keeps the name order inside each section, which is
    // one stable sort by (section, name).
    std::stable_sort(_entries.begin(), _entries.end(), [](const Entry &a, const Entry &b) {
        if (a.key != b.key) return groupKeyBefore(a.key, b.key);
        return a.nameLower < b.nameLower;
    });
}

std::vector<const ContactsIndex::Entry *> ContactsIndex::filter(const QString &query) const {
    std::vector<const Entry *> out;
    if (query.isEmpty()) {
        out.reserve(_entries.size());
        for (const Entry &e : _entries)
            out.push_back(&e);
        return out;
    }
    const std::u16string_view needle(reinterpret_cast<const char16_t *>(query.utf16()),
                                     std::size_t(query.size()));
    // A NUL in the query could match the separators and so run across two texts; such a query
    // matches nobody.
    if (needle.find(u'\0') != std::u16string_view::npos) return out;
    const std::uint64_t wanted = unitBits(needle);
    const QStringView q(needle.data(), qsizetype(needle.size()));
    for (const Entry &e : _entries)
        if ((e.units & wanted) == wanted &&
            QStringView(e.haystack.data(), qsizetype(e.haystack.size())).contains(q))
            out.push_back(&e);
    return out;
}

} // namespace sarn
