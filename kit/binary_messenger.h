#pragma once

#include "kit/task.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kit {

// A reply on a channel; none when nobody handled the message.
using BinaryReply = std::optional<QByteArray>;
using MessageHandler = std::function<Task<BinaryReply>(QByteArray)>;

// Carries encoded messages between the app and the platform side, by channel name.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    // App to platform: the platform side's reply, or none when no handler is registered there.
    virtual Task<BinaryReply> send(const std::string &channel, QByteArray message) = 0;
    // Sets (or, with an empty handler, clears) the app's handler of messages that the platform
    // sends on `channel`.
    virtual void setMessageHandler(const std::string &channel, MessageHandler handler) = 0;
};

// The engine's messenger: platform-side handlers (plugins, the host) answer the app's sends, and
// the platform reaches the app's handlers through `handlePlatformMessage`. A channel with no
// handler on the other side gets an empty reply.
class DefaultBinaryMessenger : public BinaryMessenger {
public:
    Task<BinaryReply> send(const std::string &channel, QByteArray message) override;
    void setMessageHandler(const std::string &channel, MessageHandler handler) override;

    void setPlatformHandler(const std::string &channel, MessageHandler handler);
    Task<BinaryReply> handlePlatformMessage(const std::string &channel, QByteArray message);

    bool hasAppHandler(const std::string &channel) const { return _app.count(channel) > 0; }

private:
    std::map<std::string, MessageHandler> _platform;
    std::map<std::string, MessageHandler> _app;
};

} // namespace kit
