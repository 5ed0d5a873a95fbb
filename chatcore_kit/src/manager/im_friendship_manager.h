/*
 * Declares the block-list calls, which all run over one channel supplied by the owner.
 */
#pragma once

#include "chatcore_kit/src/listener/on_friendship_listener.h"
#include "chatcore_kit/src/models/friend_info.h"
#include "kit/method_channel.h"
#include "kit/task.h"

#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// The block list.
class FriendshipManager {
public:
    static constexpr char kName[] = "friendshipManager";

    explicit FriendshipManager(const kit::MethodChannel &channel) : _channel(channel) {}

    kit::Task<std::vector<BlacklistInfo>> getBlacklist();
    kit::Task<kit::Value> addBlacklist(std::string userID);
    kit::Task<kit::Value> removeBlacklist(std::string userID);

    // Never set: the app registers no friendship listener.
    std::optional<OnFriendshipListener> listener;

private:
    // Held by reference, so the channel must outlive this object; IMManager meets this by
    // declaring its channel before the managers built on it.
    const kit::MethodChannel &_channel;
};

} // namespace chatcore
