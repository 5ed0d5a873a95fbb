// The C interface of the IM core library, as the app's bridge loads it.

#include "kit/export.h"
#include "localstack/imcore/core_host.h"

#include <cstdint>

SARN_C_EXPORT std::int32_t sarn_abi_version() { return 1; }

SARN_C_EXPORT void sarn_set_callback(localstack::NativeCallback callback) {
    localstack::CoreHost::I().setCallback(callback);
}

SARN_C_EXPORT void sarn_call(std::int64_t id, const char *method, const char *arguments) {
    localstack::CoreHost::I().call(id, method, arguments);
}

SARN_C_EXPORT void sarn_free(const char *payload) { localstack::CoreHost::release(payload); }
