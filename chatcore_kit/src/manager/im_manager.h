#pragma once

#include "chatcore_kit/src/listener/on_connect_listener.h"
#include "chatcore_kit/src/manager/im_conversation_manager.h"
#include "chatcore_kit/src/manager/im_friendship_manager.h"
#include "chatcore_kit/src/manager/im_group_manager.h"
#include "chatcore_kit/src/manager/im_message_manager.h"
#include "chatcore_kit/src/manager/im_user_manager.h"
#include "chatcore_kit/src/models/user_info.h"
#include "kit/method_channel.h"
#include "kit/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace chatcore {

// The IM API: one method call on the channel "chatcore_kit" per operation, and the dispatcher of
// the core's events, which arrive as method calls on the same channel.
class IMManager {
public:
    static constexpr char kName[] = "imManager";
    static constexpr char kChannel[] = "chatcore_kit";
    // The client kind that the core is told at initialisation.
    static constexpr char kSystemType[] = "desktop";

    // Registers the event dispatcher on the channel.
    IMManager();
    IMManager(const IMManager &) = delete;
    IMManager &operator=(const IMManager &) = delete;
    ~IMManager();

    // How much the core logs, and whether also to standard output.
    struct Logging {
        int level;
        bool standardOutput;
        // Everything, to the console too, while developing; a release build logs warnings and
        // errors to its file only (message contents appear in the core's debug lines).
        static Logging forBuild(bool release);
        static Logging forThisBuild();
    };

    // Keeps the connection listener, then initialises the core.
    kit::Task<kit::Value> initSDK(std::string apiAddr, std::string dataDir,
                                  OnConnectListener listener, std::string logFilePath,
                                  std::string wsAddr, Logging logging = Logging::forThisBuild());

    // Signs in unless the core already holds a session, then reads the user's record; when that
    // read fails, `defaultValue` (required) gives the record instead.
    kit::Task<UserInfo> login(std::string userID, std::string token,
                              std::function<kit::Task<UserInfo>()> defaultValue);
    kit::Task<kit::Value> logout();
    // The core's session state, or none.
    kit::Task<std::optional<std::int64_t>> getLoginStatus();
    // The core's answer as it came: a map holding "url", or JSON text of one.
    kit::Task<kit::Value> uploadFile(std::string id, std::string filePath, std::string name);
    kit::Task<kit::Value> networkStatusChanged();

    kit::MethodChannel channel{kChannel};
    ConversationManager conversationManager{channel};
    FriendshipManager friendshipManager{channel};
    MessageManager messageManager{channel};
    GroupManager groupManager{channel};
    UserManager userManager{channel};

    std::optional<OnConnectListener> _connectListener;
    // Set by `login` and by the self-info event.
    std::optional<UserInfo> userInfo;

    // Handles one event of the core; failures are logged, never thrown.
    void _dispatch(const std::string &method, const kit::Value &arguments);

private:
    void _addNativeCallback();
    // Decodes the event and calls its slot; throws on any failure.
    void _handle(const std::string &method, const kit::Value &arguments);
    kit::Value _buildParam(kit::Value args) const;
    // The dispatcher registered on the messenger reaches this manager only while it lives.
    std::shared_ptr<IMManager *> _self = std::make_shared<IMManager *>(this);

    static kit::Task<UserInfo> _login(IMManager *self, std::string userID, std::string token,
                                      std::function<kit::Task<UserInfo>()> defaultValue);
};

} // namespace chatcore
