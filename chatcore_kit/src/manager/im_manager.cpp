/*
 * Connects the app to the IM core over one method channel, in both directions. Outgoing operations
 * wrap their arguments with the manager's name and return tasks; login chains several of them and
 * stores the resulting user record. Incoming calls enter through the handler registered by the
 * constructor, go to _dispatch, which logs them and contains failures, and then to _handle, which
 * finds the handler by listener and type.
 */
#include "chatcore_kit/src/manager/im_manager.h"

#include "chatcore_kit/src/logger/logger.h"
#include "chatcore_kit/src/manager/im_event.h"
#include "chatcore_kit/src/manager/request.h"
#include "chatcore_kit/src/utils.h"
#include "kit/binding.h"
#include "kit/errors.h"

namespace chatcore {

namespace {

kit::Task<kit::Value> answered() { co_return kit::Value(); }

// Gives one line of text and substitutes invalid UTF-8 instead of throwing. This matters in
// _dispatch, where the payload is logged before the try block begins.
std::string compact(const kit::Value &v) {
    return v.dump(-1, ' ', false, kit::Value::error_handler_t::replace);
}

// Text of a failure for the developer log. Decoding errors may quote part of the payload, so
// their text goes to the payload log only.
std::string failureText(const std::exception &e) {
    if (dynamic_cast<const kit::FormatError *>(&e))
        return "FormatException (details under chatcore_kit.payload)";
    return kit::describe(e);
}

} // namespace

// Registration can use _self here because default member initialisers run before the constructor
// body.
IMManager::IMManager() { _addNativeCallback(); }

IMManager::~IMManager() = default;

void IMManager::_addNativeCallback() {
    std::weak_ptr<IMManager *> self = _self;
    // The handler captures a weak pointer, not this. Once the manager is destroyed, lock() yields
    // null and the event is dropped, but the call is still answered with a null value.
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

// NDEBUG is read where this source is compiled, so callers relying on the default argument of
// initSDK get this library's build kind, not their own.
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
    // Set before the request, so connection events raised during initialisation already find the
    // listener.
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

// The strings are taken by value so that the coroutine frame owns them across suspensions. self is
// a plain pointer, so the manager must outlive the task.
kit::Task<UserInfo> IMManager::_login(IMManager *self, std::string userID, std::string token,
                                      std::function<kit::Task<UserInfo>()> defaultValue) {
    // Checked up front, so a missing fallback fails before any request is made, not only when the
    // user record cannot be read.
    if (!defaultValue) throw kit::ArgumentError("login needs a fallback for the user record");
    auto statusTask = self->getLoginStatus();
    std::optional<std::int64_t> status = co_await std::move(statusTask);
    // 2 and 3: the core already holds a session (being set up, or up).
    if (status != 2 && status != 3) {
        // Also reached when the status is empty, since an empty optional is unequal to both 2 and
        // 3. This stands outside the try below, so a failed sign-in reaches the caller and never
        // triggers the fallback.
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
    // Placed after the catch block because co_await is not allowed inside a handler. If the
    // fallback throws too, the error goes to the caller and the assignment to userInfo is skipped.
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
    // A null reply is valid and means no state; login then goes on to sign in.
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
    // contains() is tested first because indexing a const value with a missing key is not allowed.
    const std::string type =
        isMap && arguments.contains("type") ? kit::textOf(arguments["type"]) : std::string();
    Logger::printEvent("Vantle : " + method + " " + type);
    Logger::printPayload("Vantle : " + method + " " + compact(arguments));
    try {
        _handle(method, arguments);
    } catch (const std::exception &e) {
        // Arguments that are no map still get their failure line, with no type and no data.
        Logger::print("回调失败了。" + method + " " + type + " " + failureText(e));
        // The check avoids serialising the data when payload logging is off.
        if (Logger::payloadEnabled()) {
            const kit::Value &data = isMap ? ImEvent::field(arguments, "data") : arguments;
            Logger::printPayload("回调失败了。" + method + " " + type + " " + compact(data) + " " +
                                 kit::describe(e));
        }
    } catch (...) {
        Logger::print("回调失败了。" + method + " " + type + " unknown error");
    }
}

void IMManager::_handle(const std::string &method, const kit::Value &arguments) {
    // The constructor rejects arguments that are not a map, and _dispatch logs that error. The
    // event only refers to both parameters, so it must not be kept beyond this call.
    const ImEvent ev(method, arguments);
    // An event without a handler is skipped silently: it leaves its arrival lines in the log but
    // no failure line.
    if (const ImEventHandler *handler = findImEventHandler(method, ev.type()))
        (*handler)(*this, ev);
}

} // namespace chatcore
