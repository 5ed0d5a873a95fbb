#pragma once

#include "kit/value.h"

#include <cstddef>
#include <string_view>

namespace kit {

// Limits for JSON that someone else wrote (peers, servers, the IM core). Records nest messages in
// messages, but never this deep; deeper input only serves to exhaust the stack of the recursive
// copies, comparisons and writers of Value. An object with many keys costs quadratic time to
// build, since the ordered map looks each key up linearly.
struct JsonLimits {
    int maxDepth = 128;
    std::size_t maxKeysPerObject = 2048;
};

enum class JsonFault { none, malformed, tooDeep, tooManyKeys };

// Parses outside JSON text without throwing. On any fault the result is a discarded value and
// `fault` (when given) says which. The parser itself keeps no recursion; a document over a limit
// is read to its end but nothing past the limit is built.
Value readJson(std::string_view text, JsonFault *fault = nullptr, JsonLimits limits = {});

} // namespace kit
