/*
 * Indexes a flat directory into maps of pointers, then answers lookups, breadcrumbs, member lists
 * and head counts from them. The constructor fills the maps once, and the queries only read them,
 * apart from count(), which also stores its results. Walks go up by parentId and down through
 * children(), and each direction has its own guard against loops.
 */
#include "app/contacts/org_tree.h"

#include <algorithm>
#include <set>

namespace sarn {

OrgTree::OrgTree(const std::vector<Member> &members, const std::vector<OrgUnit> &units,
                 std::function<QString(const Member &)> nameOf)
    : _nameOf(std::move(nameOf)) {
    // The first unit of a repeated id is the one the chart uses.
    for (const OrgUnit &u : units)
        _byId.emplace(u.id, &u);
    for (const OrgUnit &u : units) {
        std::optional<std::int64_t> parent;
        // Needs _byId complete, hence the separate loop before. If unit 2 names parent 9 and no
        // unit 9 exists, `parent` stays empty and 2 is filed among the top units.
        if (u.parentId && _byId.count(*u.parentId)) parent = u.parentId;
        _children[parent].push_back(&u);
    }
    for (const Member &m : members) {
        std::set<std::int64_t> seen;
        // unitIds {3, 3, 5} files this entry once under 3 and once under 5.
        for (std::int64_t id : m.unitIds)
            if (seen.insert(id).second) _byUnit[id].push_back(&m);
    }
}

const OrgUnit *OrgTree::unit(std::optional<std::int64_t> id) const {
    if (!id) return nullptr;
    auto it = _byId.find(*id);
    return it == _byId.end() ? nullptr : it->second;
}

const std::vector<const OrgUnit *> &OrgTree::children(std::optional<std::int64_t> parent) const {
    static const std::vector<const OrgUnit *> none;
    auto it = _children.find(parent);
    return it == _children.end() ? none : it->second;
}

QStringList OrgTree::crumbs(std::optional<std::int64_t> id) const {
    QStringList out;
    // The level limit also ends a loop of parents, which would otherwise climb forever.
    while (id && out.size() < kMaxCrumbs) {
        const OrgUnit *u = unit(id);
        if (!u) break;
        out.prepend(u->name);
        id = u->parentId;
    }
    return out;
}

std::vector<const Member *> OrgTree::direct(std::int64_t id) const {
    auto it = _byUnit.find(id);
    if (it == _byUnit.end()) return {};
    std::vector<std::pair<QString, const Member *>> keyed;
    keyed.reserve(it->second.size());
    for (const Member *m : it->second)
        keyed.emplace_back(_nameOf(*m).toLower(), m);
    // Stable, so members with equal lower-cased names keep their directory order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<const Member *> out;
    out.reserve(keyed.size());
    for (const auto &k : keyed)
        out.push_back(k.second);
    return out;
}

int OrgTree::count(const OrgUnit &top) const {
    // A stored count is never recomputed, so it holds for the directory as it was when first
    // asked.
    if (auto it = _counts.find(top.id); it != _counts.end()) return it->second;
    std::set<QString> people;
    std::set<std::int64_t> visited;
    std::vector<const OrgUnit *> pending{&top};
    while (!pending.empty()) {
        const OrgUnit *u = pending.back();
        pending.pop_back();
        if (!visited.insert(u->id).second) continue;
        if (auto it = _byUnit.find(u->id); it != _byUnit.end())
            for (const Member *m : it->second)
                people.insert(m->userID);
        for (const OrgUnit *c : children(u->id))
            pending.push_back(c);
    }
    return _counts[top.id] = int(people.size());
}

QString OrgTree::pathOf(const Member &member) const {
    QStringList paths;
    for (std::int64_t id : member.unitIds)
        if (_byId.count(id)) paths << crumbs(id).join(QStringLiteral(" / "));
    return paths.join(QStringLiteral("；"));
}

} // namespace sarn
