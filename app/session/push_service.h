#pragma once

#include "kit/task.h"

#include <QString>

#include <optional>

namespace sarn {

// The push service of this platform: every operation completes at once and does nothing.
class PushService {
public:
    static PushService &I();
    // Named with a trailing underscore: `register` is a C++ keyword.
    kit::Task<> register_();
    kit::Task<> clearConversation(std::optional<QString> groupID, std::optional<QString> userID);
    kit::Task<> clearDelivered();
};

} // namespace sarn
