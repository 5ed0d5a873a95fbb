#pragma once

#include "kit/task.h"
#include "kit/value.h"
#include "platform/dynamic_library.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sarn {

// A request that the IM core library answered with an error.
class ImCoreBridgeError : public kit::Exception {
public:
    ImCoreBridgeError(std::string code, std::string message)
        : kit::Exception(message), code(std::move(code)), message(std::move(message)) {}
    std::string typeName() const override { return "ImCoreBridgeError"; }
    std::string toString() const override { return "ImCoreBridgeError(" + code + "): " + message; }

    std::string code;
    std::string message;
};

// The binding to the IM core library's C exports. Requests go down synchronously through
// `sarn_call`; answers and events come back through one callback, on any thread, and are handed
// to the event loop before anything else happens with them.
class ImCoreBridge {
public:
    using CallFn = void (*)(std::int64_t id, const char *method, const char *arguments);
    using FreeFn = void (*)(const char *payload);
    using NativeCallback = void (*)(std::int64_t id, std::int32_t status, const char *payload);
    using SetCallbackFn = void (*)(NativeCallback);
    using EventHandler = std::function<void(const std::string &method, const kit::Value &args)>;

    static ImCoreBridge &I();

    // `SARN_IMCORE_LIB` when set and not empty, else the library beside the executable.
    static std::string defaultLibPath();

    // Opens the library and installs the callback; does nothing once loaded. Failures leave the
    // bridge unloaded, so the next attempt starts over.
    void load();
    bool loaded() const { return _lib.has_value(); }

    // Before the application object goes: the library is told to call back no more, and any
    // answer that still arrives is freed on the thread that brings it.
    void shutdown();

    // One request; completes with the decoded result or fails with ImCoreBridgeError. There is no
    // deadline: an unanswered request stays pending.
    kit::Task<kit::Value> call(const std::string &method, const kit::Value &arguments = nullptr);

    // Runs on the event loop for every invocation of the native callback.
    void _onNative(std::int64_t id, std::int32_t status, const char *payload);

    EventHandler onEvent;

    std::size_t pendingCount() const { return _pending.size(); }

    // Forgets the loaded library and every pending request, so a test can load another file.
    static void resetForTest();

private:
    ImCoreBridge() = default;

    std::optional<platform::DynamicLibrary> _lib;
    CallFn _call = nullptr;
    FreeFn _free = nullptr;
    SetCallbackFn _setCallback = nullptr;
    // Ends the hand-over when the application quits; goes with the bridge.
    std::unique_ptr<QObject> _quitWatch;
    NativeCallback _callback = nullptr;
    std::map<std::int64_t, kit::Completer<kit::Value>> _pending;
    std::int64_t _nextId = 0;
};

} // namespace sarn
