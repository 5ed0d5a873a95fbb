/*
 * Stands in for the IM core library behind a C interface, logging every call and answering it from
 * scripts kept per method. `sarn_call` picks an answer and sends it through `deliver` at once,
 * from a joined thread, or after `fake_imcore_release_deferred`. Payloads are heap copies that the
 * receiver returns with `sarn_free`. One mutex guards all the global state.
 */
#include "testing/fake_imcore/fake_imcore.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Callback = void (*)(int64_t, int32_t, const char *);

struct Answer {
    int mode = FAKE_ANSWER_SYNC;
    int32_t status = 0;
    std::string payload = "null";
};

struct Request {
    int64_t id;
    std::string method;
    std::string args;
};

struct Deferred {
    int64_t id;
    Answer answer;
};

std::mutex g_mu;
Callback g_callback = nullptr;
int32_t g_abi = 1;
std::map<std::string, std::deque<Answer>> g_scripts;
std::deque<Request> g_requests;
std::vector<Deferred> g_deferred;
int g_outstanding = 0;

// Without a callback nothing is allocated or counted.
void deliver(int64_t id, int32_t status, const std::string &payload) {
    Callback cb;
    {
        std::lock_guard lock(g_mu);
        cb = g_callback;
        if (!cb) return;
        // Counted before the call, since the callback may free the payload straight away.
        ++g_outstanding;
    }
    // Called with the mutex released: the callback may enter `sarn_free` or `sarn_call`, which
    // lock it again and would deadlock.
    cb(id, status, strdup(payload.c_str()));
}

} // namespace

FAKE_EXPORT int32_t sarn_abi_version() {
    std::lock_guard lock(g_mu);
    return g_abi;
}

FAKE_EXPORT void sarn_set_callback(Callback cb) {
    std::lock_guard lock(g_mu);
    g_callback = cb;
}

FAKE_EXPORT void sarn_free(const char *payload) {
    {
        std::lock_guard lock(g_mu);
        --g_outstanding;
    }
    std::free(const_cast<char *>(payload));
}

FAKE_EXPORT void sarn_call(int64_t id, const char *method, const char *args) {
    Answer answer;
    {
        std::lock_guard lock(g_mu);
        g_requests.push_back({id, method, args});
        auto it = g_scripts.find(method);
        if (it != g_scripts.end() && !it->second.empty()) {
            answer = it->second.front();
            // The last answer is kept, so scripting A then B gives three requests A, B and B.
            if (it->second.size() > 1) it->second.pop_front();
        }
    }
    switch (answer.mode) {
    case FAKE_ANSWER_SYNC:
        deliver(id, answer.status, answer.payload);
        break;
    case FAKE_ANSWER_THREAD: {
        std::thread t([=] { deliver(id, answer.status, answer.payload); });
        // Joining makes the answer arrive on another thread yet before this call returns.
        t.join();
        break;
    }
    case FAKE_ANSWER_DEFERRED: {
        std::lock_guard lock(g_mu);
        g_deferred.push_back({id, answer});
        break;
    }
    default:
        break;
    }
}

FAKE_EXPORT void fake_imcore_script(const char *method, int mode, int status, const char *payload) {
    std::lock_guard lock(g_mu);
    g_scripts[method].push_back(Answer{mode, status, payload ? payload : ""});
}

FAKE_EXPORT void fake_imcore_set_abi_version(int32_t version) {
    std::lock_guard lock(g_mu);
    g_abi = version;
}

// The callback stays installed, and the payload count is kept because payloads already handed out
// are still due back.
FAKE_EXPORT void fake_imcore_reset() {
    std::lock_guard lock(g_mu);
    g_abi = 1;
    g_scripts.clear();
    g_requests.clear();
    g_deferred.clear();
}

FAKE_EXPORT int fake_imcore_release_deferred() {
    std::vector<Deferred> held;
    {
        std::lock_guard lock(g_mu);
        // Swapped out under the lock so delivery runs without it. Answers deferred meanwhile wait
        // for the next release.
        held.swap(g_deferred);
    }
    for (const auto &d : held) {
        std::thread t([&] { deliver(d.id, d.answer.status, d.answer.payload); });
        t.join();
    }
    return int(held.size());
}

FAKE_EXPORT void fake_imcore_invoke(int64_t id, int32_t status, const char *payload, int threaded) {
    const std::string p = payload ? payload : "";
    if (threaded) {
        std::thread t([&] { deliver(id, status, p); });
        t.join();
    } else {
        deliver(id, status, p);
    }
}

FAKE_EXPORT int fake_imcore_request_count() {
    std::lock_guard lock(g_mu);
    return int(g_requests.size());
}

FAKE_EXPORT int64_t fake_imcore_request_id(int i) {
    std::lock_guard lock(g_mu);
    return g_requests.at(std::size_t(i)).id;
}

// The pointer belongs to the log entry: later requests leave it valid, but `fake_imcore_reset`
// destroys it. An index outside the log throws.
FAKE_EXPORT const char *fake_imcore_request_method(int i) {
    std::lock_guard lock(g_mu);
    return g_requests.at(std::size_t(i)).method.c_str();
}

FAKE_EXPORT const char *fake_imcore_request_args(int i) {
    std::lock_guard lock(g_mu);
    return g_requests.at(std::size_t(i)).args.c_str();
}

FAKE_EXPORT int fake_imcore_outstanding_payloads() {
    std::lock_guard lock(g_mu);
    return g_outstanding;
}
