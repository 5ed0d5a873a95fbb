#pragma once

#include "chatcore_kit/src/listener/on_user_listener.h"
#include "chatcore_kit/src/models/user_info.h"
#include "kit/method_channel.h"
#include "kit/task.h"

#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// The signed-in user's profile and look-ups of other users.
class UserManager {
public:
    static constexpr char kName[] = "userManager";

    explicit UserManager(const kit::MethodChannel &channel) : _channel(channel) {}

    kit::Task<UserInfo> getSelfUserInfo();
    kit::Task<std::vector<PublicUserInfo>> getUsersInfo(std::vector<std::string> userIDList);
    // Changes only the fields given. The core's answer: a text, or none.
    kit::Task<std::optional<std::string>>
    setSelfInfo(std::optional<std::string> nickname = std::nullopt,
                std::optional<std::string> faceURL = std::nullopt,
                std::optional<std::string> ex = std::nullopt);

    // Never set: the app registers no user listener.
    std::optional<OnUserListener> listener;

private:
    const kit::MethodChannel &_channel;
};

} // namespace chatcore
