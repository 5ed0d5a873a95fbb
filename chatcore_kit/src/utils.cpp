#include "chatcore_kit/src/utils.h"

#include "kit/clock.h"

namespace chatcore {

namespace {

// Records nest messages in messages, but never this deep; deeper input would only serve to
// exhaust the stack of the recursive readers and writers.
constexpr int kMaxDepth = 128;

void clean(kit::Value &map) {
    auto &object = map.get_ref<kit::Value::object_t &>();
    for (auto it = object.begin(); it != object.end();) {
        if (it->second.is_object()) clean(it->second);
        if (it->second.is_null())
            it = object.erase(it);
        else
            ++it;
    }
}

} // namespace

std::string Utils::checkOperationID() { return std::to_string(kit::Clock::I().now()); }

kit::Value Utils::cleanMap(kit::Value map) {
    if (map.is_object()) clean(map);
    return map;
}

kit::Value Utils::decodeText(const kit::Value &reply) {
    if (!reply.is_string())
        throw kit::FormatError(std::string("reply is not JSON text but ") + reply.type_name());
    const auto &text = reply.get_ref<const std::string &>();
    bool tooDeep = false;
    auto limit = [&tooDeep](int depth, kit::Value::parse_event_t, kit::Value &) {
        if (depth > kMaxDepth) tooDeep = true;
        return !tooDeep;
    };
    kit::Value json = kit::Value::parse(text, limit, false);
    if (tooDeep) throw kit::FormatError("reply nests deeper than " + std::to_string(kMaxDepth));
    if (json.is_discarded()) throw kit::FormatError("reply is not valid JSON");
    return json;
}

} // namespace chatcore
