#pragma once

#include "kit/value.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sarn {

// One person of the organisation directory.
struct Member {
    std::vector<std::int64_t> unitIds;
    QString title;
    QString userID;
    // The userID when the directory gives no name.
    QString nickname;
    QString faceURL;

    // "userID" must be a text; "nickname", "faceURL", "title" (texts) and "unitIds" (a list of
    // integers) are optional. Throws kit::FormatError on a value of the wrong kind.
    static Member fromJson(const kit::Value &json);
    bool operator==(const Member &) const = default;
};

// One unit of the organisation chart; a top unit has no parent.
struct OrgUnit {
    std::int64_t id = 0;
    std::optional<std::int64_t> parentId;
    QString name;

    // Throws kit::FormatError unless "id" is an integer, "name" a text and "parentId" an
    // integer or null.
    static OrgUnit fromJson(const kit::Value &json);
    bool operator==(const OrgUnit &) const = default;
};

struct Directory {
    std::vector<Member> members;
    std::vector<OrgUnit> units;
};

} // namespace sarn
