#pragma once

#include "app/side_server/directory.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace sarn {

// The organisation chart over one directory: units by id, children by parent and members by
// unit. Built once per page. A unit whose parent id names no unit counts as a top unit; a unit
// that is its own ancestor is never reached from the top.
class OrgTree {
public:
    // Breadcrumbs keep this many levels, the nearest ones.
    static constexpr int kMaxCrumbs = 20;

    // `members` and `units` must outlive the tree; `nameOf` gives a member's display name.
    OrgTree(const std::vector<Member> &members, const std::vector<OrgUnit> &units,
            std::function<QString(const Member &)> nameOf);

    const OrgUnit *unit(std::optional<std::int64_t> id) const;
    // The child units of `parent` (none: the top units), in directory order.
    const std::vector<const OrgUnit *> &children(std::optional<std::int64_t> parent) const;
    // Unit names from the top down to `id`, at most kMaxCrumbs.
    QStringList crumbs(std::optional<std::int64_t> id) const;
    // The members of unit `id` itself, by lower-cased display name in code-unit order.
    std::vector<const Member *> direct(std::int64_t id) const;
    // Distinct people in the unit and every unit below it. Each unit is visited once, so
    // repeated or looping units neither count twice nor run forever.
    int count(const OrgUnit &unit) const;
    // The member's unit paths ("A / B"), joined by "；"; empty without a known unit.
    QString pathOf(const Member &member) const;

private:
    std::function<QString(const Member &)> _nameOf;
    std::map<std::int64_t, const OrgUnit *> _byId;
    std::map<std::optional<std::int64_t>, std::vector<const OrgUnit *>> _children;
    std::map<std::int64_t, std::vector<const Member *>> _byUnit;
    // Counts by unit id; every row of a level asks on each paint.
    mutable std::map<std::int64_t, int> _counts;
};

} // namespace sarn
