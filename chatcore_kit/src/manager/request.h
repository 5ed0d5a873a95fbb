#pragma once

// The request path shared by the managers: build the argument map, send it on the IM channel,
// decode the reply.

#include "chatcore_kit/src/utils.h"
#include "kit/method_channel.h"
#include "kit/task.h"
#include "kit/value.h"

#include <optional>
#include <string>
#include <vector>

namespace chatcore::request {

enum class Log { none, params };

// The method's argument keys, then "operationID" (unless `withOperationID` is false), then
// "ManagerName", with the nulls removed. Managers that ask for it write the map to the payload
// log, which carries user contents and is off in a normal run.
kit::Value build(kit::Value args, const char *managerName, bool withOperationID = true,
                 Log log = Log::none);

// The reply as it came, or the core's failure as kit::PlatformException.
kit::Task<kit::Value> invoke(const kit::MethodChannel &channel, std::string method,
                             kit::Value params);

template <class R>
kit::Task<R> invokeObj(const kit::MethodChannel &channel, std::string method, kit::Value params) {
    auto pending = invoke(channel, std::move(method), std::move(params));
    kit::Value reply = co_await std::move(pending);
    co_return Utils::toObj<R>(reply);
}

template <class R>
kit::Task<std::vector<R>> invokeList(const kit::MethodChannel &channel, std::string method,
                                     kit::Value params) {
    auto pending = invoke(channel, std::move(method), std::move(params));
    kit::Value reply = co_await std::move(pending);
    co_return Utils::toList<R>(reply);
}

// A text list as a JSON array.
kit::Value texts(const std::vector<std::string> &list);

// `value` or JSON null (removed again by `build`).
template <class T> kit::Value orNull(const std::optional<T> &value) {
    return value ? kit::Value(*value) : kit::Value();
}

} // namespace chatcore::request
