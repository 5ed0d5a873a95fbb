#include "app/desktop/imcore_ffi.h"

#include "kit/errors.h"
#include "kit/json_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <QDebug>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace sarn {

namespace {

std::unique_ptr<ImCoreBridge> &instanceSlot() {
    static std::unique_ptr<ImCoreBridge> slot;
    return slot;
}

// The library's free function, for payloads released off the event loop.
std::atomic<ImCoreBridge::FreeFn> g_free{nullptr};
// Whether answers and events are still taken; the lock keeps shutdown from racing a hand-over.
std::mutex g_handOver;
bool g_accepting = false;

// A payload on its way to the event loop. One that never gets there (the loop is gone with its
// queued work) is freed all the same.
struct QueuedPayload {
    const char *payload;
    explicit QueuedPayload(const char *p) : payload(p) {}
    QueuedPayload(const QueuedPayload &) = delete;
    QueuedPayload &operator=(const QueuedPayload &) = delete;
    ~QueuedPayload() {
        if (payload)
            if (auto free = g_free.load()) free(payload);
    }
    const char *take() { return std::exchange(payload, nullptr); }
};

// The native callback. It may run on any thread, even inside `sarn_call`; it only queues the
// work to the event loop. The payload stays valid until `_onNative` frees it there. After
// shutdown, or without an application object, it is freed here on the calling thread.
void nativeCallback(std::int64_t id, std::int32_t status, const char *payload) {
    {
        std::lock_guard lock(g_handOver);
        if (g_accepting && QCoreApplication::instance()) {
            auto queued = std::make_shared<QueuedPayload>(payload);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [id, status, queued] { ImCoreBridge::I()._onNative(id, status, queued->take()); },
                Qt::QueuedConnection);
            return;
        }
    }
    if (payload)
        if (auto free = g_free.load()) free(payload);
}

// Payloads carry what other people wrote (messages, profiles). One past the reading limits stays
// text, which the record readers then refuse as they do any malformed reply.
kit::Value decodePayload(const std::string &text) {
    kit::Value v = kit::readJson(text);
    if (v.is_discarded()) return text;
    return v;
}

} // namespace

ImCoreBridge &ImCoreBridge::I() {
    auto &slot = instanceSlot();
    if (!slot) slot.reset(new ImCoreBridge());
    return *slot;
}

void ImCoreBridge::resetForTest() { instanceSlot().reset(); }

std::string ImCoreBridge::defaultLibPath() {
    const char *env = std::getenv("SARN_IMCORE_LIB");
    if (env && *env) {
        // Relative paths are taken from the working directory explicitly, so the loader never
        // searches its library path for them.
        return QFileInfo(QString::fromUtf8(env)).absoluteFilePath().toStdString();
    }
    const QString dir = QCoreApplication::applicationDirPath();
#ifdef _WIN32
    return QDir::toNativeSeparators(dir).toStdString() + "\\sarn_imcore.dll";
#else
    return dir.toStdString() + "/libsarn_imcore.so";
#endif
}

void ImCoreBridge::load() {
    if (_lib) return;
    auto lib = platform::DynamicLibrary::open(defaultLibPath());
    auto abiVersion = reinterpret_cast<std::int32_t (*)()>(lib.lookup("sarn_abi_version"));
    const std::int32_t version = abiVersion();
    if (version != 1) throw kit::StateError("IM 核心桥版本不匹配：" + std::to_string(version));
    auto call = reinterpret_cast<CallFn>(lib.lookup("sarn_call"));
    auto free = reinterpret_cast<FreeFn>(lib.lookup("sarn_free"));
    auto setCallback = reinterpret_cast<SetCallbackFn>(lib.lookup("sarn_set_callback"));
    _call = call;
    _free = free;
    _setCallback = setCallback;
    _callback = &nativeCallback;
    g_free = free;
    {
        std::lock_guard lock(g_handOver);
        g_accepting = true;
    }
    setCallback(_callback);
    _lib = std::move(lib);
    if (auto *app = QCoreApplication::instance()) {
        _quitWatch = std::make_unique<QObject>();
        QObject::connect(app, &QCoreApplication::aboutToQuit, _quitWatch.get(),
                         [this] { shutdown(); });
    }
}

void ImCoreBridge::shutdown() {
    {
        std::lock_guard lock(g_handOver);
        g_accepting = false;
    }
    // The core's threads may still be answering; from here on they get no callback at all.
    if (_setCallback) _setCallback(nullptr);
}

kit::Task<kit::Value> ImCoreBridge::call(const std::string &method, const kit::Value &arguments) {
    if (!_lib) throw kit::StateError("IM 核心桥未加载");
    const std::int64_t id = ++_nextId;
    kit::Completer<kit::Value> completion;
    _pending.emplace(id, completion);
    try {
        const std::string args = arguments.is_null() ? std::string("{}") : arguments.dump();
        // Both buffers belong to this frame and are gone once the call returns; the library
        // copies what it keeps.
        _call(id, method.c_str(), args.c_str());
    } catch (...) {
        // Nothing will ever answer a request that never reached the library.
        _pending.erase(id);
        throw;
    }
    return completion.future();
}

void ImCoreBridge::_onNative(std::int64_t id, std::int32_t status, const char *payload) {
    const std::string text = payload ? std::string(payload) : std::string();
    if (payload && _free) _free(payload);
    const kit::Value value = decodePayload(text);

    if (status == 2) {
        if (!value.is_object() || !onEvent) return;
        const auto method = value.find("method");
        if (method == value.end() || !method->is_string()) return;
        const auto args = value.find("arguments");
        // A handler's failure ends with this event; it must not unwind into the event loop.
        try {
            onEvent(method->get<std::string>(), args == value.end() ? kit::Value() : *args);
        } catch (const std::exception &e) {
            qWarning().noquote() << "IM core event"
                                 << QString::fromStdString(method->get<std::string>())
                                 << "failed:" << QString::fromStdString(kit::describe(e));
        }
        return;
    }

    auto it = _pending.find(id);
    if (it == _pending.end()) return;
    auto completion = it->second;
    _pending.erase(it);

    if (status == 0) {
        completion.complete(value);
        return;
    }
    const kit::Value map = value.is_object() ? value : kit::Value::object();
    const auto code = map.find("code");
    const auto msg = map.find("msg");
    completion.completeError(ImCoreBridgeError(
        code == map.end() || code->is_null() ? std::string("-1") : kit::textOf(*code),
        msg == map.end() || msg->is_null() ? text : kit::textOf(*msg)));
}

} // namespace sarn
