#pragma once

// Control exports of the fake IM core library. Tests resolve them with dlsym from the same
// library the bridge loads (see testing/fake_imcore_control.h).

#include <cstdint>

extern "C" {

// How a scripted answer is delivered.
enum FakeAnswerMode : int {
    FAKE_ANSWER_SYNC = 0,     // on the calling thread, inside sarn_call
    FAKE_ANSWER_THREAD = 1,   // from another thread, before sarn_call returns
    FAKE_ANSWER_DEFERRED = 2, // held until fake_imcore_release_deferred, then from another thread
    FAKE_ANSWER_NONE = 3,     // never
};

// Queues an answer for `method`. Each request takes the next queued answer; the last one stays
// in place for later requests. Without any script a request is answered with status 0 and "null".
void fake_imcore_script(const char *method, int mode, int status, const char *payload);
void fake_imcore_set_abi_version(int32_t version);
void fake_imcore_reset();

// Delivers the held answers, each from a thread of its own; returns how many.
int fake_imcore_release_deferred();
// Calls the installed callback now, on the calling thread or (threaded != 0) on another one.
void fake_imcore_invoke(int64_t id, int32_t status, const char *payload, int threaded);

int fake_imcore_request_count();
// The i-th request as received: its id, method name and argument JSON text.
int64_t fake_imcore_request_id(int i);
const char *fake_imcore_request_method(int i);
const char *fake_imcore_request_args(int i);
// Payloads handed to the callback and not yet given back through sarn_free.
int fake_imcore_outstanding_payloads();
}
