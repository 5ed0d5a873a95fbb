#pragma once

#include "chatcore_kit/src/models/friend_info.h"

#include <functional>

namespace chatcore {

// The friendship events of the IM core. The app never makes one, so these events reach no slot.
struct OnFriendshipListener {
    std::function<void(const BlacklistInfo &)> onBlackAdded;
    std::function<void(const BlacklistInfo &)> onBlackDeleted;
    std::function<void(const FriendInfo &)> onFriendAdded;
    std::function<void(const FriendInfo &)> onFriendDeleted;
    std::function<void(const FriendInfo &)> onFriendInfoChanged;
    std::function<void(const FriendApplicationInfo &)> onFriendApplicationAccepted;
    std::function<void(const FriendApplicationInfo &)> onFriendApplicationAdded;
    std::function<void(const FriendApplicationInfo &)> onFriendApplicationDeleted;
    std::function<void(const FriendApplicationInfo &)> onFriendApplicationRejected;
};

} // namespace chatcore
