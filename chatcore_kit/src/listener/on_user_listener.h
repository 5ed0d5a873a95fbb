#pragma once

#include "chatcore_kit/src/models/user_info.h"

#include <functional>
#include <string>

namespace chatcore {

// The user events of the IM core. The app never makes one, so these events reach no slot.
struct OnUserListener {
    std::function<void(const UserInfo &)> onSelfInfoUpdated;
    std::function<void(const UserStatusInfo &)> onUserStatusChanged;
    std::function<void(const std::string &)> onUserCommandAdd;
    std::function<void(const std::string &)> onUserCommandDelete;
    std::function<void(const std::string &)> onUserCommandUpdate;
};

} // namespace chatcore
