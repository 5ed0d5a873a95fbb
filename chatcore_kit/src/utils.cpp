/*
 * Makes ids from the clock, strips nulls from a by-value copy of a map, and parses reply text,
 * turning the reader's faults into kit::FormatError. The header's toObj and toList both go through
 * decodeText first, then check the JSON's shape themselves.
 */
#include "chatcore_kit/src/utils.h"

#include "kit/clock.h"
#include "kit/json_read.h"

namespace chatcore {

namespace {

void clean(kit::Value &map) {
    auto &object = map.get_ref<kit::Value::object_t &>();
    // erase returns the following entry, so the iterator is advanced by hand only when the entry
    // stays.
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
    // A value that is no map comes back unchanged; get_ref in clean would throw on it.
    if (map.is_object()) clean(map);
    return map;
}

kit::Value Utils::decodeText(const kit::Value &reply) {
    if (!reply.is_string())
        throw kit::FormatError(std::string("reply is not JSON text but ") + reply.type_name());
    const auto &text = reply.get_ref<const std::string &>();
    kit::JsonFault fault{};
    kit::Value json = kit::readJson(text, &fault);
    switch (fault) {
    case kit::JsonFault::none:
        return json;
    case kit::JsonFault::tooDeep:
        throw kit::FormatError("reply nests deeper than " +
                               std::to_string(kit::JsonLimits{}.maxDepth));
    case kit::JsonFault::tooManyKeys:
        throw kit::FormatError("reply holds an object with too many keys");
    case kit::JsonFault::malformed:
        break;
    }
    throw kit::FormatError("reply is not valid JSON");
}

} // namespace chatcore
