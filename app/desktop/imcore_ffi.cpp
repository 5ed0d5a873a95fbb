#include "app/desktop/imcore_ffi.h"

#include "kit/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <cstdlib>
#include <memory>

namespace sarn {

namespace {

std::unique_ptr<ImCoreBridge> &instanceSlot() {
    static std::unique_ptr<ImCoreBridge> slot;
    return slot;
}

// The native callback. It may run on any thread, even inside `sarn_call`; it only queues the
// work to the event loop. The payload stays valid until `_onNative` frees it there.
void nativeCallback(std::int64_t id, std::int32_t status, const char *payload) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [id, status, payload] { ImCoreBridge::I()._onNative(id, status, payload); },
        Qt::QueuedConnection);
}

kit::Value decodePayload(const std::string &text) {
    kit::Value v = kit::Value::parse(text, nullptr, false);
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
    auto setCallback = reinterpret_cast<void (*)(NativeCallback)>(lib.lookup("sarn_set_callback"));
    _call = call;
    _free = free;
    _callback = &nativeCallback;
    setCallback(_callback);
    _lib = std::move(lib);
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
        onEvent(method->get<std::string>(), args == value.end() ? kit::Value() : *args);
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
