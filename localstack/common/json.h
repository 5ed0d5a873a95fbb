#pragma once

// The JSON type of the local stack: key order kept, integers kept apart from doubles, as the IM
// records need. Header-only, so the stand-in IM core library carries no copy of kit's state.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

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

// Parses without throwing; a discarded value on malformed text. Nesting is bounded so that a
// crafted body cannot exhaust the stack of the parser's callers.
inline Json parseJson(const std::string &text, int maxDepth = 64) {
    int depth = 0;
    bool tooDeep = false;
    Json::parser_callback_t limit = [&](int d, Json::parse_event_t event, Json &) {
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            depth = d + 1;
        if (depth > maxDepth) tooDeep = true;
        return !tooDeep;
    };
    Json v = Json::parse(text, limit, false);
    if (tooDeep) return Json(Json::value_t::discarded);
    return v;
}

} // namespace localstack
