#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// One page of history.
struct AdvancedMessage {
    std::optional<std::vector<Message>> messageList;
    // Set when the page reaches the end of the history.
    std::optional<bool> isEnd;
    std::optional<std::int64_t> errCode;
    std::optional<std::string> errMsg;
    std::optional<std::int64_t> lastMinSeq;

    static AdvancedMessage fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

} // namespace chatcore
