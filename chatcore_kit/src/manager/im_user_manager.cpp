/*
 * Sends the profile requests over the shared request path and decodes each reply by its expected
 * shape: one record, a list of records, or an optional text. Nothing is cached, so every call goes
 * to the channel.
 */
#include "chatcore_kit/src/manager/im_user_manager.h"

#include "chatcore_kit/src/manager/request.h"

namespace chatcore {

namespace {

// Takes the task by value, so the coroutine owns it while waiting. Null has to be tested first, as
// it is not a string either and would otherwise throw. A number, for example, raises a FormatError
// naming its JSON type.
kit::Task<std::optional<std::string>> optionalText(kit::Task<kit::Value> pending) {
    kit::Value reply = co_await std::move(pending);
    if (reply.is_null()) co_return std::nullopt;
    if (!reply.is_string())
        throw kit::FormatError(std::string("setSelfInfo answered ") + reply.type_name() +
                               ", not a text");
    co_return reply.get<std::string>();
}

} // namespace

kit::Task<UserInfo> UserManager::getSelfUserInfo() {
    return request::invokeObj<UserInfo>(_channel, "getSelfUserInfo",
                                        request::build(kit::Value::object(), kName));
}

kit::Task<std::vector<PublicUserInfo>>
UserManager::getUsersInfo(std::vector<std::string> userIDList) {
    return request::invokeList<PublicUserInfo>(
        _channel, "getUsersInfo",
        request::build({{"userIDList", request::texts(userIDList)}}, kName));
}

kit::Task<std::optional<std::string>> UserManager::setSelfInfo(std::optional<std::string> nickname,
                                                               std::optional<std::string> faceURL,
                                                               std::optional<std::string> ex) {
    // A field not given becomes null and build removes it. With only a nickname, the request holds
    // nickname, operationID and ManagerName.
    auto pending = request::invoke(_channel, "setSelfInfo",
                                   request::build({{"nickname", request::orNull(nickname)},
                                                   {"faceURL", request::orNull(faceURL)},
                                                   {"ex", request::orNull(ex)}},
                                                  kName));
    return optionalText(std::move(pending));
}

} // namespace chatcore
