/*
 * Parses JSON under depth and key limits by watching the parser's events from a callback. The
 * first limit broken is remembered in a local fault, after which the callback rejects everything,
 * and the outcome is settled once parsing ends.
 */
#include "kit/json_read.h"

#include <vector>

namespace kit {

Value readJson(std::string_view text, JsonFault *fault, JsonLimits limits) {
    JsonFault found = JsonFault::none;
    // Keys seen in each object that is open, innermost last.
    std::vector<std::size_t> keys;
    auto check = [&](int depth, Value::parse_event_t event, Value &) {
        if (found != JsonFault::none) return false;
        switch (event) {
        case Value::parse_event_t::object_start:
        case Value::parse_event_t::array_start:
            // The outermost container has depth 0, so a maxDepth of 128 admits 128 nested levels
            // and refuses the 129th.
            if (depth >= limits.maxDepth) {
                found = JsonFault::tooDeep;
                return false;
            }
            if (event == Value::parse_event_t::object_start) keys.push_back(0);
            return true;
        case Value::parse_event_t::key:
            // Repeated keys count each time, as the counter sees key events and not distinct
            // names.
            if (!keys.empty() && ++keys.back() > limits.maxKeysPerObject) {
                found = JsonFault::tooManyKeys;
                return false;
            }
            return true;
        case Value::parse_event_t::object_end:
            if (!keys.empty()) keys.pop_back();
            return true;
        default:
            return true;
        }
    };
    Value v = Value::parse(text.begin(), text.end(), check, false);
    // A limit fault found earlier is kept, even if the text also turns out to be malformed.
    if (found == JsonFault::none && v.is_discarded()) found = JsonFault::malformed;
    if (fault) *fault = found;
    if (found != JsonFault::none) return Value(Value::value_t::discarded);
    return v;
}

} // namespace kit
