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

} // namespace

QString displayName(const Member &member) {
    return Remarks::I().name(member.userID, member.nickname);
}

QString groupKey(const QString &displayName) {
    const QString trimmed = displayName.trimmed();
    if (trimmed.isEmpty()) return kOtherKey;
    const QString first = kit::firstGrapheme(trimmed).toUpper();
    return isAsciiCapital(first) ? first : kOtherKey;
}

bool groupKeyBefore(const QString &a, const QString &b) {
    const bool aOther = a == kOtherKey;
    const bool bOther = b == kOtherKey;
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
    out.reserve(query.isEmpty() ? _entries.size() : 64);
    for (const Entry &e : _entries)
        if (query.isEmpty() || e.nameLower.contains(query) || e.nickLower.contains(query) ||
            e.idLower.contains(query))
            out.push_back(&e);
    return out;
}

} // namespace sarn
