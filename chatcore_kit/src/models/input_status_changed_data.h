#pragma once

#include "kit/value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chatcore {

// A peer's typing status in a conversation.
struct InputStatusChangedData {
    // Both required when read.
    std::string userID;
    std::string conversationID;
    std::vector<std::int64_t> platformIDs;

    static InputStatusChangedData fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

} // namespace chatcore
