#include "chatcore_kit/src/manager/im_manager.h"

#include "chatcore_kit/src/logger/logger.h"
#include "chatcore_kit/src/manager/request.h"
#include "chatcore_kit/src/models/friend_info.h"
#include "chatcore_kit/src/models/input_status_changed_data.h"
#include "chatcore_kit/src/models/message_notices.h"
#include "chatcore_kit/src/utils.h"
#include "kit/binding.h"
#include "kit/errors.h"

#include <QDebug>

#include <limits>
#include <map>
#include <vector>

namespace chatcore {

namespace {

kit::Task<kit::Value> answered() { co_return kit::Value(); }

std::string compact(const kit::Value &v) {
    return v.dump(-1, ' ', false, kit::Value::error_handler_t::replace);
}

// Reading an event's fields. Every check failure is a kit::FormatError that names the field but
// none of its content.
class Event {
public:
    Event(const std::string &method, const kit::Value &arguments)
        : _method(method), _args(arguments) {
        if (!_args.is_object()) throw kit::FormatError(method + ": arguments are not a map");
    }

    std::string type() const {
        auto it = _args.find("type");
        if (it == _args.end() || !it->is_string()) return {};
        return it->get<std::string>();
    }

    // "data" of the listeners whose data is a map of fields.
    const kit::Value &dataMap() const {
        const kit::Value &d = field(_args, "data");
        if (!d.is_object()) throw kit::FormatError(where("data") + " is not a map");
        return d;
    }
    // "data" of the other listeners: the payload itself.
    const kit::Value &data() const { return field(_args, "data"); }
    const kit::Value &beside(const char *key) const { return field(_args, key); }

    std::optional<std::int64_t> optInteger(const kit::Value &v, const char *key) const {
        if (v.is_null()) return std::nullopt;
        if (!isInt64(v)) throw kit::FormatError(where(key) + " is not an integer");
        return v.get<std::int64_t>();
    }
    std::int64_t integer(const kit::Value &v, const char *key) const {
        auto n = optInteger(v, key);
        if (!n) throw kit::FormatError(where(key) + " is missing");
        return *n;
    }
    std::optional<std::string> optText(const kit::Value &v, const char *key) const {
        if (v.is_null()) return std::nullopt;
        if (!v.is_string()) throw kit::FormatError(where(key) + " is not a text");
        return v.get<std::string>();
    }
    std::string text(const kit::Value &v, const char *key) const {
        auto s = optText(v, key);
        if (!s) throw kit::FormatError(where(key) + " is missing");
        return *s;
    }
    std::optional<bool> optFlag(const kit::Value &v, const char *key) const {
        if (v.is_null()) return std::nullopt;
        if (!v.is_boolean()) throw kit::FormatError(where(key) + " is not a flag");
        return v.get<bool>();
    }

    // Record payloads are JSON text, decoded once more.
    template <class R> R record(const kit::Value &v, const char *key) const {
        if (!v.is_string()) throw kit::FormatError(where(key) + " is not JSON text");
        return Utils::toObj<R>(v);
    }
    template <class R> std::vector<R> records(const kit::Value &v, const char *key) const {
        if (!v.is_string()) throw kit::FormatError(where(key) + " is not JSON text");
        return Utils::toList<R>(v);
    }

    static const kit::Value &field(const kit::Value &map, const char *key) {
        static const kit::Value null;
        auto it = map.find(key);
        return it == map.end() ? null : *it;
    }

private:
    static bool isInt64(const kit::Value &v) {
        if (v.is_number_integer() && !v.is_number_unsigned()) return true;
        return v.is_number_unsigned() &&
               v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    }
    std::string where(const char *key) const { return _method + " " + type() + " " + key; }

    const std::string &_method;
    const kit::Value &_args;
};

template <class L> const L &require(const std::optional<L> &listener, const std::string &method) {
    if (!listener) throw kit::StateError(method + ": no listener is set");
    return *listener;
}

// Text of a failure for the developer log. Decoding errors may quote part of the payload, so
// their text goes to the payload log only.
std::string failureText(const std::exception &e) {
    if (dynamic_cast<const kit::FormatError *>(&e))
        return "FormatException (details under chatcore_kit.payload)";
    return kit::describe(e);
}

} // namespace

IMManager::IMManager() { _addNativeCallback(); }

IMManager::~IMManager() = default;

void IMManager::_addNativeCallback() {
    std::weak_ptr<IMManager *> self = _self;
    channel.setMethodCallHandler([self](kit::MethodCall call) {
        if (auto alive = self.lock()) (*alive)->_dispatch(call.method, call.arguments);
        return answered();
    });
}

kit::Value IMManager::_buildParam(kit::Value args) const {
    return request::build(std::move(args), kName);
}

IMManager::Logging IMManager::Logging::forBuild(bool release) {
    return release ? Logging{3, false} : Logging{6, true};
}

IMManager::Logging IMManager::Logging::forThisBuild() {
#ifdef NDEBUG
    return forBuild(true);
#else
    return forBuild(false);
#endif
}

kit::Task<kit::Value> IMManager::initSDK(std::string apiAddr, std::string dataDir,
                                         OnConnectListener listener, std::string logFilePath,
                                         std::string wsAddr, Logging logging) {
    _connectListener = std::move(listener);
    return request::invoke(channel, "initSDK",
                           _buildParam({{"platformID", 3},
                                        {"apiAddr", apiAddr},
                                        {"wsAddr", wsAddr},
                                        {"dataDir", dataDir},
                                        {"logLevel", logging.level},
                                        {"isCompression", false},
                                        {"isNeedEncryption", false},
                                        {"isLogStandardOutput", logging.standardOutput},
                                        {"logFilePath", logFilePath},
                                        {"systemType", kSystemType}}));
}

kit::Task<UserInfo> IMManager::login(std::string userID, std::string token,
                                     std::function<kit::Task<UserInfo>()> defaultValue) {
    return _login(this, std::move(userID), std::move(token), std::move(defaultValue));
}

kit::Task<UserInfo> IMManager::_login(IMManager *self, std::string userID, std::string token,
                                      std::function<kit::Task<UserInfo>()> defaultValue) {
    if (!defaultValue) throw kit::ArgumentError("login needs a fallback for the user record");
    auto statusTask = self->getLoginStatus();
    std::optional<std::int64_t> status = co_await std::move(statusTask);
    // 2 and 3: the core already holds a session (being set up, or up).
    if (status != 2 && status != 3) {
        auto loginTask = request::invoke(self->channel, "login",
                                         self->_buildParam({{"userID", userID}, {"token", token}}));
        co_await std::move(loginTask);
    }
    std::optional<UserInfo> info;
    try {
        auto selfTask = self->userManager.getSelfUserInfo();
        info = co_await std::move(selfTask);
    } catch (const std::exception &e) {
        // No stack trace is at hand in C++; the error's text names the failure.
        Logger::log("login e: " + kit::describe(e) + "  s: ");
    }
    if (!info) {
        auto fallback = defaultValue();
        info = co_await std::move(fallback);
    }
    self->userInfo = *info;
    co_return *info;
}

kit::Task<kit::Value> IMManager::logout() {
    return request::invoke(channel, "logout", _buildParam(kit::Value::object()));
}

namespace {

kit::Task<std::optional<std::int64_t>> loginStatusOf(kit::Task<kit::Value> pending) {
    kit::Value reply = co_await std::move(pending);
    if (reply.is_null()) co_return std::nullopt;
    if (!reply.is_number_integer() || reply.is_number_unsigned())
        throw kit::FormatError(std::string("getLoginStatus answered ") + reply.type_name() +
                               ", not an integer");
    co_return reply.get<std::int64_t>();
}

} // namespace

kit::Task<std::optional<std::int64_t>> IMManager::getLoginStatus() {
    auto pending = request::invoke(channel, "getLoginStatus", _buildParam(kit::Value::object()));
    return loginStatusOf(std::move(pending));
}

kit::Task<kit::Value> IMManager::uploadFile(std::string id, std::string filePath,
                                            std::string name) {
    return request::invoke(
        channel, "uploadFile",
        _buildParam(
            {{"id", id}, {"filePath", filePath}, {"name", name}, {"contentType", "image/png"}}));
}

kit::Task<kit::Value> IMManager::networkStatusChanged() {
    kit::Value params = {{"ManagerName", kName}, {"operationID", Utils::checkOperationID()}};
    return request::invoke(channel, "networkStatusChanged", std::move(params));
}

void IMManager::_dispatch(const std::string &method, const kit::Value &arguments) {
    const bool isMap = arguments.is_object();
    const std::string type =
        isMap && arguments.contains("type") ? kit::textOf(arguments["type"]) : std::string();
    Logger::print("Vantle : " + method + " " + type);
    Logger::printPayload("Vantle : " + method + " " + compact(arguments));
    try {
        _handle(method, arguments);
    } catch (const std::exception &e) {
        // Arguments that are no map still get their failure line, with no type and no data.
        Logger::print("回调失败了。" + method + " " + type + " " + failureText(e));
        if (Logger::payloadEnabled()) {
            const kit::Value &data = isMap ? Event::field(arguments, "data") : arguments;
            Logger::printPayload("回调失败了。" + method + " " + type + " " + compact(data) + " " +
                                 kit::describe(e));
        }
    } catch (...) {
        Logger::print("回调失败了。" + method + " " + type + " unknown error");
    }
}

void IMManager::_handle(const std::string &method, const kit::Value &arguments) {
    Event ev(method, arguments);
    const std::string type = ev.type();

    if (method == "connectListener") {
        auto slotOf = [&]() -> const OnConnectListener & {
            return require(_connectListener, method);
        };
        if (type == "onConnectFailed") {
            auto code = ev.optInteger(ev.beside("errCode"), "errCode");
            auto msg = ev.optText(ev.beside("errMsg"), "errMsg");
            slotOf().connectFailed(code, msg);
        } else if (type == "onConnecting") {
            slotOf().connecting();
        } else if (type == "onConnectSuccess") {
            slotOf().connectSuccess();
        } else if (type == "onKickedOffline") {
            slotOf().kickedOffline();
        } else if (type == "onUserTokenExpired") {
            slotOf().userTokenExpired();
        } else if (type == "onUserTokenInvalid") {
            slotOf().userTokenInvalid();
        }
        return;
    }

    if (method == "advancedMsgListener") {
        const auto &listener = messageManager.msgListener;
        if (type == "onNewRecvMessageRevoked") {
            const kit::Value &d = ev.dataMap();
            auto info = ev.record<RevokedInfo>(Event::field(d, "messageRevoked"), "messageRevoked");
            require(listener, method).newRecvMessageRevoked(info);
        } else if (type == "onRecvC2CReadReceipt") {
            const kit::Value &d = ev.dataMap();
            auto list =
                ev.records<ReadReceiptInfo>(Event::field(d, "msgReceiptList"), "msgReceiptList");
            require(listener, method).recvC2CReadReceipt(list);
        } else if (type == "onRecvNewMessage" || type == "onRecvOfflineNewMessage" ||
                   type == "onRecvOnlineOnlyMessage" || type == "onMsgDeleted") {
            const kit::Value &d = ev.dataMap();
            auto msg = ev.record<Message>(Event::field(d, "message"), "message");
            if (type == "onRecvNewMessage")
                require(listener, method).recvNewMessage(msg);
            else if (type == "onRecvOfflineNewMessage")
                require(listener, method).recvOfflineNewMessage(msg);
            else if (type == "onRecvOnlineOnlyMessage")
                require(listener, method).recvOnlineOnlyMessage(msg);
        }
        return;
    }

    if (method == "conversationListener") {
        const auto &listener = conversationManager.listener;
        const kit::Value &d = ev.data();
        if (type == "onConversationChanged") {
            auto list = ev.records<ConversationInfo>(d, "data");
            require(listener, method).conversationChanged(list);
        } else if (type == "onNewConversation") {
            auto list = ev.records<ConversationInfo>(d, "data");
            require(listener, method).newConversation(list);
        } else if (type == "onTotalUnreadMessageCountChanged") {
            auto total = ev.optInteger(d, "data").value_or(0);
            require(listener, method).totalUnreadMessageCountChanged(total);
        } else if (type == "onSyncServerFinish") {
            auto flag = ev.optFlag(d, "data");
            require(listener, method).syncServerFinish(flag);
        } else if (type == "onSyncServerStart") {
            auto flag = ev.optFlag(d, "data");
            qInfo().noquote() << "onSyncServerStart:"
                              << (flag ? (*flag ? "true" : "false") : "null");
        } else if (type == "onSyncServerProgress") {
            ev.optInteger(d, "data");
        } else if (type == "onSyncServerFailed") {
            ev.optFlag(d, "data");
        } else if (type == "onConversationUserInputStatusChanged") {
            ev.record<InputStatusChangedData>(d, "data");
        }
        return;
    }

    if (method == "groupListener") {
        const auto &listener = groupManager.listener;
        const kit::Value &d = ev.data();
        if (type == "onGroupInfoChanged") {
            auto info = ev.record<GroupInfo>(d, "data");
            require(listener, method).groupInfoChanged(info);
        } else if (type == "onJoinedGroupAdded") {
            auto info = ev.record<GroupInfo>(d, "data");
            require(listener, method).joinedGroupAdded(info);
        } else if (type == "onJoinedGroupDeleted") {
            auto info = ev.record<GroupInfo>(d, "data");
            require(listener, method).joinedGroupDeleted(info);
        } else if (type == "onGroupApplicationAccepted" || type == "onGroupApplicationAdded" ||
                   type == "onGroupApplicationDeleted" || type == "onGroupApplicationRejected") {
            ev.record<GroupApplicationInfo>(d, "data");
        } else if (type == "onGroupDismissed") {
            ev.record<GroupInfo>(d, "data");
        } else if (type == "onGroupMemberAdded" || type == "onGroupMemberDeleted" ||
                   type == "onGroupMemberInfoChanged") {
            ev.record<GroupMembersInfo>(d, "data");
        }
        return;
    }

    if (method == "msgSendProgressListener") {
        if (type == "onProgress") {
            const kit::Value &d = ev.dataMap();
            ev.optText(Event::field(d, "clientMsgID"), "clientMsgID");
            ev.optInteger(Event::field(d, "progress"), "progress");
        }
        return;
    }

    if (method == "customBusinessListener") {
        if (type == "onRecvCustomBusinessMessage") ev.text(ev.data(), "data");
        return;
    }

    if (method == "listenerForService") {
        const kit::Value &d = ev.data();
        if (type == "onFriendApplicationAccepted" || type == "onFriendApplicationAdded")
            ev.record<FriendApplicationInfo>(d, "data");
        else if (type == "onGroupApplicationAccepted" || type == "onGroupApplicationAdded")
            ev.record<GroupApplicationInfo>(d, "data");
        else if (type == "onRecvNewMessage")
            ev.record<Message>(d, "data");
        return;
    }

    if (method == "uploadLogsListener") {
        if (type == "onProgress") {
            const kit::Value &d = ev.dataMap();
            ev.integer(Event::field(d, "size"), "size");
            ev.integer(Event::field(d, "current"), "current");
        }
        return;
    }

    if (method == "uploadFileListener") {
        // Each event's fields and whether they are texts.
        struct Field {
            const char *key;
            bool text;
        };
        static const std::map<std::string, std::vector<Field>> events = {
            {"complete", {{"id", true}, {"size", false}, {"url", true}, {"type", false}}},
            {"hashPartComplete", {{"id", true}, {"partHash", true}, {"fileHash", true}}},
            {"hashPartProgress",
             {{"id", true}, {"index", false}, {"size", false}, {"partHash", true}}},
            {"open", {{"id", true}, {"size", false}}},
            {"partSize", {{"id", true}, {"partSize", false}, {"num", false}}},
            {"uploadProgress",
             {{"id", true}, {"fileSize", false}, {"streamSize", false}, {"storageSize", false}}},
            {"uploadID", {{"id", true}, {"uploadID", true}}},
            {"uploadPartComplete",
             {{"id", true}, {"index", false}, {"partSize", false}, {"partHash", true}}},
        };
        auto it = events.find(type);
        if (it == events.end()) return;
        const kit::Value &d = ev.dataMap();
        for (const auto &f : it->second) {
            if (f.text)
                ev.text(Event::field(d, f.key), f.key);
            else
                ev.integer(Event::field(d, f.key), f.key);
        }
        return;
    }

    if (method == "userListener") {
        const kit::Value &d = ev.data();
        if (type == "onSelfInfoUpdated") {
            auto info = ev.record<UserInfo>(d, "data");
            userInfo = info;
            const auto &l = require(userManager.listener, method);
            if (l.onSelfInfoUpdated) l.onSelfInfoUpdated(info);
        } else if (type == "onUserStatusChanged") {
            auto status = ev.record<UserStatusInfo>(d, "data");
            const auto &l = require(userManager.listener, method);
            if (l.onUserStatusChanged) l.onUserStatusChanged(status);
        } else if (type == "onUserCommandAdd" || type == "onUserCommandDelete" ||
                   type == "onUserCommandUpdate") {
            auto text = ev.text(d, "data");
            const auto &l = require(userManager.listener, method);
            const auto &slot = type == "onUserCommandAdd"      ? l.onUserCommandAdd
                               : type == "onUserCommandDelete" ? l.onUserCommandDelete
                                                               : l.onUserCommandUpdate;
            if (slot) slot(text);
        }
        return;
    }

    if (method == "friendListener") {
        const kit::Value &d = ev.data();
        using Blacklist = std::function<void(const BlacklistInfo &)> OnFriendshipListener::*;
        using Friend = std::function<void(const FriendInfo &)> OnFriendshipListener::*;
        using Application =
            std::function<void(const FriendApplicationInfo &)> OnFriendshipListener::*;
        static const std::map<std::string, Blacklist> blacklist = {
            {"onBlackAdded", &OnFriendshipListener::onBlackAdded},
            {"onBlackDeleted", &OnFriendshipListener::onBlackDeleted}};
        static const std::map<std::string, Friend> friends = {
            {"onFriendAdded", &OnFriendshipListener::onFriendAdded},
            {"onFriendDeleted", &OnFriendshipListener::onFriendDeleted},
            {"onFriendInfoChanged", &OnFriendshipListener::onFriendInfoChanged}};
        static const std::map<std::string, Application> applications = {
            {"onFriendApplicationAccepted", &OnFriendshipListener::onFriendApplicationAccepted},
            {"onFriendApplicationAdded", &OnFriendshipListener::onFriendApplicationAdded},
            {"onFriendApplicationDeleted", &OnFriendshipListener::onFriendApplicationDeleted},
            {"onFriendApplicationRejected", &OnFriendshipListener::onFriendApplicationRejected}};
        const auto &l = friendshipManager.listener;
        if (auto it = blacklist.find(type); it != blacklist.end()) {
            auto info = ev.record<BlacklistInfo>(d, "data");
            const auto &slot = require(l, method).*(it->second);
            if (slot) slot(info);
        } else if (auto f = friends.find(type); f != friends.end()) {
            auto info = ev.record<FriendInfo>(d, "data");
            const auto &slot = require(l, method).*(f->second);
            if (slot) slot(info);
        } else if (auto a = applications.find(type); a != applications.end()) {
            auto info = ev.record<FriendApplicationInfo>(d, "data");
            const auto &slot = require(l, method).*(a->second);
            if (slot) slot(info);
        }
        return;
    }
}

} // namespace chatcore
