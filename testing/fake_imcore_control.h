#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// Drives the fake IM core library that the bridge loaded from `path`: the control exports are
// looked up in that same loaded copy.
class FakeImCore {
public:
    explicit FakeImCore(const std::string &path);

    enum Mode { sync = 0, thread = 1, deferred = 2, none = 3 };

    void script(const std::string &method, Mode mode, int status, const std::string &payload);
    void setAbiVersion(int version);
    void reset();
    int releaseDeferred();
    void invoke(std::int64_t id, int status, const std::string &payload, bool threaded = false);

    struct Request {
        std::int64_t id;
        std::string method;
        std::string args;
    };
    int requestCount();
    Request request(int i);
    int outstandingPayloads();

private:
    void *_h;
};

} // namespace testing_support
