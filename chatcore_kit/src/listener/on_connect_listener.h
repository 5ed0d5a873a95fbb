/*
 * Carries the IM core's connection events to whoever filled the slots. The event handlers call the
 * const methods, such as connectFailed, and these test the matching std::function first, because
 * calling an empty one throws std::bad_function_call.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace chatcore {

// The connection events of the IM core. Each slot is optional; an unset slot ignores its event.
struct OnConnectListener {
    // Either argument is nullopt when the event gave null for it, so a failure may arrive without
    // a code, a message or both.
    std::function<void(std::optional<std::int64_t> code, std::optional<std::string> message)>
        onConnectFailed;
    std::function<void()> onConnectSuccess;
    std::function<void()> onConnecting;
    std::function<void()> onKickedOffline;
    std::function<void()> onUserTokenExpired;
    std::function<void()> onUserTokenInvalid;

    void connectFailed(std::optional<std::int64_t> code, std::optional<std::string> message) const {
        if (onConnectFailed) onConnectFailed(std::move(code), std::move(message));
    }
    void connectSuccess() const {
        if (onConnectSuccess) onConnectSuccess();
    }
    void connecting() const {
        if (onConnecting) onConnecting();
    }
    void kickedOffline() const {
        if (onKickedOffline) onKickedOffline();
    }
    void userTokenExpired() const {
        if (onUserTokenExpired) onUserTokenExpired();
    }
    void userTokenInvalid() const {
        if (onUserTokenInvalid) onUserTokenInvalid();
    }
};

} // namespace chatcore
