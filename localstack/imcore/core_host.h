#pragma once

#include <cstdint>

namespace localstack {

using NativeCallback = void (*)(std::int64_t id, std::int32_t status, const char *payload);

// The library's one client and the thread it runs on. Calls arrive on any thread and are queued
// to the client's thread; answers and events leave from that thread through the callback, each
// payload a malloc'd copy that the caller gives back through `release`.
class CoreHost {
public:
    static CoreHost &I();

    void setCallback(NativeCallback callback);
    void call(std::int64_t id, const char *method, const char *arguments);
    static void release(const char *payload);

    // Ends the thread; runs when the application object goes away, and at the latest at exit.
    void stop();

private:
    CoreHost() = default;
    ~CoreHost();
    void ensureStarted();
};

} // namespace localstack
