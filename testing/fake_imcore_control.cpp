/*
 * Forwards each method to a C export of the fake library, found by name with dlsym at the time of
 * the call. Opening a path that is already loaded gives the same copy, so the test and the bridge
 * share its state.
 */
#include "testing/fake_imcore_control.h"

#include <dlfcn.h>

#include <stdexcept>

namespace testing_support {

namespace {

// The cast is unchecked, so F must match the export's signature exactly. A missing name throws
// with that name in the message.
template <class F> F sym(void *h, const char *name) {
    auto p = reinterpret_cast<F>(dlsym(h, name));
    if (!p) throw std::runtime_error(std::string("fake IM core lacks ") + name);
    return p;
}

} // namespace

FakeImCore::FakeImCore(const std::string &path) : _h(dlopen(path.c_str(), RTLD_NOW)) {
    if (!_h) throw std::runtime_error("cannot open " + path);
}

// The mode crosses as a plain int, so `Mode` must keep the same numbers as `FakeAnswerMode`.
void FakeImCore::script(const std::string &method, Mode mode, int status,
                        const std::string &payload) {
    sym<void (*)(const char *, int, int, const char *)>(_h, "fake_imcore_script")(
        method.c_str(), mode, status, payload.c_str());
}

void FakeImCore::setAbiVersion(int version) {
    sym<void (*)(std::int32_t)>(_h, "fake_imcore_set_abi_version")(version);
}

void FakeImCore::reset() { sym<void (*)()>(_h, "fake_imcore_reset")(); }

int FakeImCore::releaseDeferred() { return sym<int (*)()>(_h, "fake_imcore_release_deferred")(); }

void FakeImCore::invoke(std::int64_t id, int status, const std::string &payload, bool threaded) {
    sym<void (*)(std::int64_t, std::int32_t, const char *, int)>(_h, "fake_imcore_invoke")(
        id, status, payload.c_str(), threaded ? 1 : 0);
}

int FakeImCore::requestCount() { return sym<int (*)()>(_h, "fake_imcore_request_count")(); }

// The C strings are copied into the result, which therefore stays usable after a reset.
FakeImCore::Request FakeImCore::request(int i) {
    return {sym<std::int64_t (*)(int)>(_h, "fake_imcore_request_id")(i),
            sym<const char *(*)(int)>(_h, "fake_imcore_request_method")(i),
            sym<const char *(*)(int)>(_h, "fake_imcore_request_args")(i)};
}

int FakeImCore::outstandingPayloads() {
    return sym<int (*)()>(_h, "fake_imcore_outstanding_payloads")();
}

} // namespace testing_support
