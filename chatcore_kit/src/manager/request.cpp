/*
 * Prepares the argument map for the managers and awaits the channel's reply, which the header's
 * templates then decode.
 */
#include "chatcore_kit/src/manager/request.h"

#include "chatcore_kit/src/logger/logger.h"

namespace chatcore::request {

kit::Value build(kit::Value args, const char *managerName, bool withOperationID, Log log) {
    // Only an object can take the named keys added below, so any other value is discarded for an
    // empty one.
    if (!args.is_object()) args = kit::Value::object();
    if (withOperationID) args["operationID"] = Utils::checkOperationID();
    args["ManagerName"] = managerName;
    kit::Value params = Utils::cleanMap(std::move(args));
    // The replace handler keeps invalid UTF-8 in a payload from throwing out of a log call.
    if (log == Log::params && Logger::payloadEnabled())
        Logger::logPayload("param: " +
                           params.dump(-1, ' ', false, kit::Value::error_handler_t::replace));
    return params;
}

kit::Task<kit::Value> invoke(const kit::MethodChannel &channel, std::string method,
                             kit::Value params) {
    auto pending = channel.invokeMethod(std::move(method), std::move(params));
    kit::Value reply = co_await std::move(pending);
    co_return reply;
}

kit::Value texts(const std::vector<std::string> &list) {
    kit::Value out = kit::Value::array();
    for (const auto &s : list)
        out.push_back(s);
    return out;
}

} // namespace chatcore::request
