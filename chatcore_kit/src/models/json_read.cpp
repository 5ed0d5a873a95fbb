/*
 * Implements the typed look-ups that record reading is built on. The constructor accepts only a
 * JSON object; each getter then calls find, treats a missing or null value as empty (or as an
 * error for required fields), checks the JSON kind and copies the value out. A mismatch becomes a
 * kit::FormatError whose text comes from describeValue. The getters share the cursor that find
 * moves, which affects speed for objects with distinct keys, not results.
 */
#include "chatcore_kit/src/models/json_read.h"

#include "kit/errors.h"

#include <limits>

namespace chatcore::json {

namespace {

// Counted in bytes of the unescaped text, so escapes, quotes and the ellipsis can make the printed
// form longer.
constexpr std::size_t kQuotedBytes = 40;

// Values that did not come through the JSON parser (the channel codec) may hold invalid UTF-8;
// the error text must still be written.
std::string quoted(const std::string &s) {
    return kit::Value(s).dump(-1, ' ', false, kit::Value::error_handler_t::replace);
}

std::string describeValue(const kit::Value &v) {
    switch (v.type()) {
    case kit::Value::value_t::object:
        return "an object";
    case kit::Value::value_t::array:
        return "an array";
    case kit::Value::value_t::binary:
        return "binary data";
    case kit::Value::value_t::string: {
        // Long texts are cut so that a failing message does not flood the log; the cut moves
        // back to the start of a UTF-8 sequence, so the quoted part stays whole characters.
        const auto &s = v.get_ref<const std::string &>();
        if (s.size() <= kQuotedBytes) return quoted(s);
        std::size_t cut = kQuotedBytes;
        // s[cut] is the first byte dropped; if it is a continuation byte, the cut would split a
        // character. With a three-byte character at bytes 39 to 41, the cut moves from 40 to 39
        // and drops it whole. The test on 0 ends the loop for invalid text made only of
        // continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
            --cut;
        return quoted(s.substr(0, cut)) + "…";
    }
    default:
        return v.dump();
    }
}

// is_number_integer is true for unsigned values as well, so those are separated out and checked
// against the signed maximum. 9223372036854775807 passes; 9223372036854775808 fails here, where
// get would otherwise turn it negative.
bool isInt64(const kit::Value &v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return true;
    return v.is_number_unsigned() &&
           v.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

} // namespace

Reader::Reader(const kit::Value &json, const char *record) : _object(nullptr), _record(record) {
    if (!json.is_object())
        throw kit::FormatError(std::string(record) + ": expected an object, got " +
                               describeValue(json));
    // Only a pointer is kept, so the JSON value must outlive the Reader and stay unchanged while
    // it is in use.
    _object = &json.get_ref<const kit::Value::object_t &>();
}

// Scans circularly from the cursor, visiting each entry at most once. With keys a, b, c and b just
// found, the cursor is 2: a search for a checks c, wraps to index 0 and finds it. A miss costs a
// full scan and leaves the cursor where it was.
const kit::Value *Reader::find(std::string_view key) {
    const std::size_t n = _object->size();
    const auto begin = _object->begin();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = _cursor + i;
        // One subtraction is enough: the cursor is at most n and i is below n, so the sum stays
        // under 2n.
        if (at >= n) at -= n;
        const auto &entry = *(begin + static_cast<std::ptrdiff_t>(at));
        if (entry.first == key) {
            // Moves past the entry even when it holds null, and may equal n after the last one;
            // the next search then wraps to the start.
            _cursor = at + 1;
            return entry.second.is_null() ? nullptr : &entry.second;
        }
    }
    return nullptr;
}

// Produces texts such as "GroupInfo.createTime: expected an integer, got 2.0".
void Reader::fail(std::string_view key, const char *expected, const kit::Value &got) const {
    throw kit::FormatError(std::string(_record) + "." + std::string(key) + ": expected " +
                           expected + ", got " + describeValue(got));
}

void Reader::expectObject(std::string_view key, const kit::Value &v) const {
    if (!v.is_object()) fail(key, "an object", v);
}

void Reader::expectArray(std::string_view key, const kit::Value &v) const {
    if (!v.is_array()) fail(key, "an array", v);
}

std::optional<std::string> Reader::text(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, "a text", *v);
    return v->get_ref<const std::string &>();
}

std::optional<std::int64_t> Reader::integer(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v) return std::nullopt;
    if (!isInt64(*v)) fail(key, "an integer", *v);
    return v->get<std::int64_t>();
}

std::optional<double> Reader::number(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(key, "a number", *v);
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    return v->get<double>();
}

std::optional<bool> Reader::boolean(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, "a boolean", *v);
    return v->get<bool>();
}

std::optional<kit::Value> Reader::object(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v) return std::nullopt;
    expectObject(key, *v);
    return *v;
}

std::string Reader::requiredText(std::string_view key) {
    const kit::Value *v = find(key);
    // Thrown here rather than through fail, which needs a value to describe.
    if (!v) throw kit::FormatError(std::string(_record) + "." + std::string(key) + " is required");
    if (!v->is_string()) fail(key, "a text", *v);
    return v->get_ref<const std::string &>();
}

std::int64_t Reader::requiredInteger(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v) throw kit::FormatError(std::string(_record) + "." + std::string(key) + " is required");
    if (!isInt64(*v)) fail(key, "an integer", *v);
    return v->get<std::int64_t>();
}

std::optional<std::vector<std::string>> Reader::textsIfArray(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto &entry : *v) {
        // Null is tolerated for the field but not for an entry: ["a", null] fails the read. The
        // error carries the list's key and describes the entry, not its index.
        if (!entry.is_string()) fail(key, "a list of texts", entry);
        out.push_back(entry.get_ref<const std::string &>());
    }
    return out;
}

std::optional<std::vector<std::string>> Reader::textFormsIfArray(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto &entry : *v)
        out.push_back(kit::textOf(entry));
    return out;
}

// An empty array gives a present, empty list, distinct from the empty optional of an absent key.
// One bad entry, as in [1, 2.0], fails the whole read.
std::optional<std::vector<std::int64_t>> Reader::integers(std::string_view key) {
    const kit::Value *v = find(key);
    if (!v) return std::nullopt;
    expectArray(key, *v);
    std::vector<std::int64_t> out;
    out.reserve(v->size());
    for (const auto &entry : *v) {
        if (!isInt64(entry)) fail(key, "a list of integers", entry);
        out.push_back(entry.get<std::int64_t>());
    }
    return out;
}

} // namespace chatcore::json
