#include "kit/binary_messenger.h"

namespace kit {

namespace {

Task<BinaryReply> dispatch(const std::map<std::string, MessageHandler> &handlers,
                           const std::string &channel, QByteArray message) {
    auto it = handlers.find(channel);
    if (it == handlers.end()) {
        co_return std::nullopt;
    }
    // A copy, so replacing the handler while it runs is safe.
    MessageHandler handler = it->second;
    auto pending = handler(std::move(message));
    BinaryReply reply = co_await std::move(pending);
    co_return reply;
}

void store(std::map<std::string, MessageHandler> &handlers, const std::string &channel,
           MessageHandler handler) {
    if (handler)
        handlers[channel] = std::move(handler);
    else
        handlers.erase(channel);
}

} // namespace

Task<BinaryReply> DefaultBinaryMessenger::send(const std::string &channel, QByteArray message) {
    return dispatch(_platform, channel, std::move(message));
}

void DefaultBinaryMessenger::setMessageHandler(const std::string &channel, MessageHandler handler) {
    store(_app, channel, std::move(handler));
}

void DefaultBinaryMessenger::setPlatformHandler(const std::string &channel,
                                                MessageHandler handler) {
    store(_platform, channel, std::move(handler));
}

Task<BinaryReply> DefaultBinaryMessenger::handlePlatformMessage(const std::string &channel,
                                                                QByteArray message) {
    return dispatch(_app, channel, std::move(message));
}

} // namespace kit
