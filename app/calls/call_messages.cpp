/*
 * Turns the call structs into one-line JSON text and back, and words phases and talk time for
 * display and logs. Each tryParse goes through bodyOf, which refuses text that is not an object
 * carrying that struct's own tag, so one string can be offered to the four parsers in turn and at
 * most one of them takes it. The field readers then decide how strict a key is: stringOf insists
 * on a string, textOr fills in a default, secondsOf tells an absent number from an unusable one.
 * One refused key drops the whole message, so callers get a complete struct or none. Nothing is
 * kept between calls.
 */
#include "app/calls/call_messages.h"

#include "kit/json_read.h"
#include "kit/value.h"

#include <cmath>
#include <cstdio>

namespace sarn {

namespace {

// Call bodies are a handful of flat keys. Anything nested deeper is no call body, and would only
// cost stack in the recursive writer that gives a value's text form.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxKeys = 64;

// Indent -1 keeps the text on one line. With the replace handler, a nickname holding broken UTF-8
// is written with replacement characters instead of making dump throw.
std::string compact(const kit::Value &v) {
    return v.dump(-1, ' ', false, kit::Value::error_handler_t::replace);
}

// The object of a call body with the tag `tag`, or none.
std::optional<kit::Value> bodyOf(const std::string &data, const char *tag) {
    kit::Value v = kit::readJson(data, nullptr, {kMaxDepth, kMaxKeys});
    if (v.is_discarded() || !v.is_object()) return std::nullopt;
    auto t = v.find("t");
    // The type test must stay ahead of get_ref, which throws when "t" holds something other than a
    // string.
    if (t == v.end() || !t->is_string() || t->get_ref<const std::string &>() != tag)
        return std::nullopt;
    return v;
}

// Treats an explicit null like a missing key. The pointer leads into `body`, so it must not
// outlive it.
const kit::Value *find(const kit::Value &body, const char *key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return nullptr;
    return &*it;
}

// A required JSON string.
std::optional<std::string> stringOf(const kit::Value &body, const char *key) {
    // Stricter than textOr: with {"id":7} this gives none, where textOr would give "7". Null is
    // refused too.
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Missing or null gives `fallback`; any other value its text form (7 gives "7").
std::string textOr(const kit::Value &body, const char *key, const char *fallback) {
    const kit::Value *v = find(body, key);
    return v ? kit::textOf(*v) : std::string(fallback);
}

// Missing or null gives 0; a number truncated toward zero; anything else (and a number outside
// the 64-bit range) gives none.
std::optional<std::int64_t> secondsOf(const kit::Value &body, const char *key) {
    const kit::Value *v = find(body, key);
    if (!v) return 0;
    // Must come before the signed test, which also holds for unsigned values: a number above
    // INT64_MAX would otherwise reach the signed conversion and wrap to a negative one.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        // 75.8 becomes 75 and -0.5 becomes 0. The range test is written as a negation so that NaN,
        // which fails both comparisons, is refused as well; casting such a value to an integer
        // would be undefined.
        double d = std::trunc(v->get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

} // namespace

std::string CallSignal::toData() const {
    // Every inner pair starts with a string, which is what makes this list an object and not an
    // array of arrays.
    kit::Value v = {{"t", kTag}, {"op", op}, {"id", id}, {"media", media}, {"name", name}};
    return compact(v);
}

std::optional<CallSignal> CallSignal::tryParse(const std::string &data) {
    auto body = bodyOf(data, kTag);
    if (!body) return std::nullopt;
    auto op = stringOf(*body, "op");
    auto id = stringOf(*body, "id");
    if (!op || !id) return std::nullopt;
    // Filled by position, in the order the header declares the fields. All four are strings, so
    // reordering them there would still compile and silently swap values here.
    return CallSignal{*op, *id, textOr(*body, "media", "audio"), textOr(*body, "name", "")};
}

std::string CallRecord::toData() const {
    kit::Value v = {{"t", kTag}, {"media", media}, {"result", result}, {"dur", dur}};
    return compact(v);
}

std::optional<CallRecord> CallRecord::tryParse(const std::string &data) {
    auto body = bodyOf(data, kTag);
    if (!body) return std::nullopt;
    // An absent "dur" counts as 0 and the record stands; one of the wrong type, such as "75",
    // voids the record.
    auto dur = secondsOf(*body, "dur");
    if (!dur) return std::nullopt;
    return CallRecord{textOr(*body, "media", "audio"), textOr(*body, "result", "failed"), *dur};
}

std::string GroupCallSignal::toData() const {
    // Made an array up front: a default value is null and would stay null with no invitees, so
    // "inv" would be written as null and not [].
    kit::Value invited = kit::Value::array();
    for (const auto &u : inv)
        invited.push_back(u);
    kit::Value v = {{"t", kTag},      {"op", op},     {"id", id},       {"group", group},
                    {"media", media}, {"name", name}, {"gname", gname}, {"inv", invited}};
    return compact(v);
}

std::optional<GroupCallSignal> GroupCallSignal::tryParse(const std::string &data) {
    auto body = bodyOf(data, kTag);
    if (!body) return std::nullopt;
    auto op = stringOf(*body, "op");
    auto id = stringOf(*body, "id");
    auto group = stringOf(*body, "group");
    if (!op || !id || !group) return std::nullopt;
    std::vector<std::string> inv;
    // An absent or null list means no invitees, while any other non-array refuses the signal.
    // Items are taken in their text form, so [7,"u2"] gives "7" and "u2".
    if (const kit::Value *list = find(*body, "inv")) {
        if (!list->is_array()) return std::nullopt;
        for (const auto &item : *list)
            inv.push_back(kit::textOf(item));
    }
    return GroupCallSignal{*op,
                           *id,
                           *group,
                           textOr(*body, "media", "audio"),
                           textOr(*body, "name", ""),
                           textOr(*body, "gname", ""),
                           std::move(inv)};
}

std::string GroupCallRecord::toData() const {
    kit::Value v = {{"t", kTag},    {"kind", kind}, {"media", media},
                    {"name", name}, {"dur", dur},   {"n", n}};
    return compact(v);
}

std::optional<GroupCallRecord> GroupCallRecord::tryParse(const std::string &data) {
    auto body = bodyOf(data, kTag);
    if (!body) return std::nullopt;
    auto dur = secondsOf(*body, "dur");
    // A head count, read under the same rules as seconds: absent gives 0, 3.7 gives 3, and text
    // refuses the record.
    auto n = secondsOf(*body, "n");
    if (!dur || !n) return std::nullopt;
    return GroupCallRecord{textOr(*body, "kind", "end"), textOr(*body, "media", "audio"),
                           textOr(*body, "name", ""), *dur, *n};
}

std::string toString(CallPhase phase) {
    switch (phase) {
    case CallPhase::idle:
        return "CallPhase.idle";
    case CallPhase::outgoing:
        return "CallPhase.outgoing";
    case CallPhase::incoming:
        return "CallPhase.incoming";
    case CallPhase::connecting:
        return "CallPhase.connecting";
    case CallPhase::connected:
        return "CallPhase.connected";
    }
    // Reached by a value cast from outside the enumerators. The switch has no default, so
    // compilers can warn when a new phase lacks a case.
    return "CallPhase.unknown";
}

std::string toString(GroupPhase phase) {
    switch (phase) {
    case GroupPhase::idle:
        return "GroupPhase.idle";
    case GroupPhase::incoming:
        return "GroupPhase.incoming";
    case GroupPhase::connecting:
        return "GroupPhase.connecting";
    case GroupPhase::connected:
        return "GroupPhase.connected";
    }
    return "GroupPhase.unknown";
}

// 45 gives "00:45", 3599 gives "59:59", and 3661 splits into 1 h and a rest of 61, giving
// "1:01:01".
std::string fmtCallDuration(std::int64_t s) {
    const std::int64_t h = s / 3600;
    // Remainders are taken as non-negative, so a negative span still gives valid fields.
    std::int64_t rest = s % 3600;
    if (rest < 0) rest += 3600;
    const std::int64_t m = rest / 60;
    const std::int64_t r = rest % 60;
    // The largest 64-bit input has 16 digits of hours, so hours, two colons, four digits and the
    // terminator take 23 bytes.
    char buf[48];
    if (h <= 0)
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", (long long)m, (long long)r);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", (long long)h, (long long)m,
                      (long long)r);
    return buf;
}

} // namespace sarn
