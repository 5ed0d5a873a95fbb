#pragma once

#include "chatcore_kit/src/models/json_read.h"
#include "kit/errors.h"
#include "kit/value.h"

#include <string>
#include <vector>

namespace chatcore {

// Helpers of the IM call layer: request ids, null removal and the decoding of record replies.
class Utils {
public:
    // The call time in milliseconds since the epoch, as decimal text.
    static std::string checkOperationID();

    // Removes every null entry of a map, cleaning nested maps first, at any depth. Lists are not
    // entered, and a nested map that becomes empty stays.
    static kit::Value cleanMap(kit::Value map);

    // A record reply arrives as JSON text (the bridge has decoded the payload once already).
    // Anything else than a text holding a JSON object fails with kit::FormatError.
    template <class R> static R toObj(const kit::Value &reply) {
        kit::Value json = decodeText(reply);
        if (!json.is_object()) throw kit::FormatError("reply is not a JSON object");
        return R::fromJson(json);
    }

    // As `toObj`, for a JSON list of objects, in order. An entry that is no object or fails to
    // read is left out; the rest of the list stays.
    template <class R> static std::vector<R> toList(const kit::Value &reply) {
        kit::Value json = decodeText(reply);
        if (!json.is_array()) throw kit::FormatError("reply is not a JSON list");
        return json::readEntries<R>(json);
    }

    // Decodes a reply that must be JSON text. The error names no part of the text: replies and
    // events carry message contents.
    static kit::Value decodeText(const kit::Value &reply);
};

} // namespace chatcore
