#pragma once

// The JSON type of the local stack: key order kept, integers kept apart from doubles, as the IM
// records need. Header-only, so the stand-in IM core library carries no copy of kit's state.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace localstack {

using Json = nlohmann::ordered_json;

// The value under `key` when it is a text, else none.
inline std::optional<std::string> textAt(const Json &obj, const char *key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The value under `key` when it is an integer that fits int64, else none.
inline std::optional<std::int64_t> intAt(const Json &obj, const char *key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    return it->get<std::int64_t>();
}

inline std::optional<bool> flagAt(const Json &obj, const char *key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// Parses without throwing; a discarded value on malformed text. The limits are those of the
// program's reader of outside JSON (kit::readJson): nesting is bounded so that a crafted body
// cannot exhaust the stack of the parser's callers, and so is the number of keys of one object,
// since the ordered object looks each key up linearly and many keys cost quadratic time. Past a
// limit nothing more is built.
inline Json parseJson(const std::string &text, int maxDepth = 64,
                      std::size_t maxKeysPerObject = 2048) {
    bool over = false;
    // Keys seen in each object that is open, innermost last.
    std::vector<std::size_t> keys;
    Json::parser_callback_t limit = [&](int depth, Json::parse_event_t event, Json &) {
        if (over) return false;
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            if (depth >= maxDepth) {
                over = true;
                return false;
            }
            if (event == Json::parse_event_t::object_start) keys.push_back(0);
            return true;
        case Json::parse_event_t::key:
            if (!keys.empty() && ++keys.back() > maxKeysPerObject) {
                over = true;
                return false;
            }
            return true;
        case Json::parse_event_t::object_end:
            if (!keys.empty()) keys.pop_back();
            return true;
        default:
            return true;
        }
    };
    Json v = Json::parse(text, limit, false);
    if (over) return Json(Json::value_t::discarded);
    return v;
}

} // namespace localstack
