/*
 * Starts the client's thread on the first call and queues each call to it, so call() returns
 * before the work is done. g_mu guards g_thread and g_client, which are set and cleared together;
 * after stop() a later call starts a fresh pair. The callback is a separate atomic because
 * deliver() reads it without the lock.
 */
#include "localstack/imcore/core_host.h"

#include "localstack/imcore/core_client.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace localstack {

namespace {

std::atomic<NativeCallback> g_callback{nullptr};
std::mutex g_mu;
QThread *g_thread = nullptr;
CoreClient *g_client = nullptr;

void deliver(std::int64_t id, std::int32_t status, const std::string &payload) {
    NativeCallback cb = g_callback.load();
    if (!cb) return;
    // One extra byte holds the closing zero. With no callback or no memory the payload is dropped.
    char *copy = static_cast<char *>(std::malloc(payload.size() + 1));
    if (!copy) return;
    std::memcpy(copy, payload.c_str(), payload.size() + 1);
    cb(id, status, copy);
}

void stopAtAppExit() { CoreHost::I().stop(); }

} // namespace

CoreHost &CoreHost::I() {
    static CoreHost host;
    return host;
}

CoreHost::~CoreHost() { stop(); }

void CoreHost::setCallback(NativeCallback callback) { g_callback.store(callback); }

void CoreHost::release(const char *payload) { std::free(const_cast<char *>(payload)); }

void CoreHost::ensureStarted() {
    if (g_thread) return;
    g_thread = new QThread();
    g_thread->setObjectName(QStringLiteral("sarn_imcore"));
    g_thread->start();
    g_client = new CoreClient(&deliver);
    // Moved before call() queues anything, so that handle() runs on the new thread.
    g_client->moveToThread(g_thread);
    if (QCoreApplication::instance()) qAddPostRoutine(&stopAtAppExit);
}

void CoreHost::call(std::int64_t id, const char *method, const char *arguments) {
    std::string m = method ? method : "";
    std::string a = arguments ? arguments : "{}";
    std::lock_guard lock(g_mu);
    ensureStarted();
    CoreClient *client = g_client;
    QMetaObject::invokeMethod(
        client, [client, id, m = std::move(m), a = std::move(a)] { client->handle(id, m, a); },
        Qt::QueuedConnection);
}

void CoreHost::stop() {
    std::lock_guard lock(g_mu);
    if (!g_thread) return;
    CoreClient *client = g_client;
    // The client's sockets belong to its thread; they are closed there.
    QMetaObject::invokeMethod(
        client, [client] { delete client; }, Qt::BlockingQueuedConnection);
    // The event loop may end only now: the blocking call above needs it to run the delete.
    g_thread->quit();
    g_thread->wait();
    delete g_thread;
    g_thread = nullptr;
    g_client = nullptr;
}

} // namespace localstack
