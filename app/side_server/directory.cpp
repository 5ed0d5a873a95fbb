/*
 * Turns directory answers in JSON into members and organisation units. Both parsers first make
 * sure they have an object, then read each field through the small helpers, which throw a
 * FormatError naming the field when its type is wrong.
 */
#include "app/side_server/directory.h"

#include "kit/errors.h"

namespace sarn {

namespace {

// Treats a missing key and an explicit null alike. The pointer refers into the given JSON and is
// valid only as long as that lives.
const kit::Value *field(const kit::Value &json, const char *key) {
    auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

QString optionalText(const kit::Value &json, const char *key) {
    const kit::Value *v = field(json, key);
    if (!v) return {};
    if (!v->is_string()) throw kit::FormatError(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(v->get<std::string>());
}

QString requiredText(const kit::Value &json, const char *key) {
    const kit::Value *v = field(json, key);
    if (!v || !v->is_string())
        throw kit::FormatError(std::string("\"") + key + "\" must be a text");
    return QString::fromStdString(v->get<std::string>());
}

// Strict about the type: 3 passes, while 3.0 and "3" are refused.
std::int64_t integer(const kit::Value &v, const char *what) {
    if (!v.is_number_integer()) throw kit::FormatError(std::string(what) + " is not an integer");
    return v.get<std::int64_t>();
}

void requireObject(const kit::Value &json, const char *what) {
    if (!json.is_object()) throw kit::FormatError(std::string(what) + " is not an object");
}

} // namespace

Member Member::fromJson(const kit::Value &json) {
    requireObject(json, "member");
    Member m;
    if (const kit::Value *ids = field(json, "unitIds")) {
        if (!ids->is_array()) throw kit::FormatError("\"unitIds\" is not a list");
        // A single bad id rejects the whole member rather than being skipped.
        for (const auto &id : *ids)
            m.unitIds.push_back(integer(id, "a unit id"));
    }
    m.title = optionalText(json, "title");
    m.userID = requiredText(json, "userID");
    m.nickname = optionalText(json, "nickname");
    // Covers a missing, null or empty nickname, so there is always a name to show.
    if (m.nickname.isEmpty()) m.nickname = m.userID;
    m.faceURL = optionalText(json, "faceURL");
    return m;
}

OrgUnit OrgUnit::fromJson(const kit::Value &json) {
    requireObject(json, "unit");
    OrgUnit u;
    const kit::Value *id = field(json, "id");
    if (!id) throw kit::FormatError("\"id\" is missing");
    u.id = integer(*id, "\"id\"");
    // A unit without a parent keeps the field's default.
    if (const kit::Value *parent = field(json, "parentId"))
        u.parentId = integer(*parent, "\"parentId\"");
    u.name = requiredText(json, "name");
    return u;
}

} // namespace sarn
