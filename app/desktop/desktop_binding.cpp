/*
 * Routes binary messages by channel name, running IM calls on the in-process bridge and passing
 * other channels to the platform messenger. A call goes from send() through the adapter to
 * handleCall(), which answers with an encoded envelope. Events come the other way, from the bridge
 * through the adapter's emit to the handler kept by setMessageHandler(). The bridge is attached on
 * the first IM send, so no event is routed before that.
 */
#include "app/desktop/desktop_binding.h"

#include "kit/errors.h"
#include "kit/standard_codec.h"

namespace sarn {

namespace {

// The toolkit's default messenger of the app: the engine's platform messenger.
class PlatformMessenger : public kit::BinaryMessenger {
public:
    kit::Task<kit::BinaryReply> send(const std::string &channel, QByteArray message) override {
        return kit::platformMessenger().send(channel, std::move(message));
    }
    void setMessageHandler(const std::string &channel, kit::MessageHandler handler) override {
        kit::platformMessenger().setMessageHandler(channel, std::move(handler));
    }
};

kit::Task<kit::BinaryReply> handleCall(ImCoreBridge &bridge, QByteArray message) {
    std::optional<std::string> code;
    std::string text;
    // Decoding is inside the try block, so a malformed message also gets an error envelope. Bridge
    // errors keep their own code; other standard exceptions get "-1".
    try {
        kit::MethodCall call = kit::StandardMethodCodec::decodeMethodCall(message);
        auto pending = bridge.call(call.method, call.arguments);
        kit::Value result = co_await std::move(pending);
        co_return kit::StandardMethodCodec::encodeSuccessEnvelope(result);
    } catch (const ImCoreBridgeError &e) {
        code = e.code;
        text = e.message;
    } catch (const std::exception &e) {
        code = "-1";
        text = kit::describe(e);
    }
    co_return kit::StandardMethodCodec::encodeErrorEnvelope(*code, text);
}

kit::Task<kit::BinaryReply> forwardAfterAttach(ImCoreChannelAdapter &adapter, QByteArray message) {
    auto pending = adapter.handle(std::move(message));
    kit::BinaryReply reply = co_await std::move(pending);
    co_return reply;
}

} // namespace

void ImCoreChannelAdapter::attach() {
    bridge.load();
    // Set only after load() has succeeded. The callback holds its own copy of emit rather than a
    // pointer to the adapter.
    bridge.onEvent = [emit = emit](const std::string &method, const kit::Value &args) {
        emit(kit::StandardMethodCodec::encodeMethodCall({method, args}));
    };
}

kit::Task<kit::BinaryReply> ImCoreChannelAdapter::handle(QByteArray message) {
    return handleCall(bridge, std::move(message));
}

// The lambda reads _imHandler when an event arrives, not now, so the handler can be set or
// replaced later. Events without a handler are dropped.
InterceptingMessenger::InterceptingMessenger(kit::BinaryMessenger &fallback)
    : _fallback(fallback), _adapter(ImCoreBridge::I(), [this](QByteArray message) {
          // The handler's reply is not wanted: events are one-way.
          if (_imHandler) kit::launch(_imHandler(std::move(message)), "im event handler");
      }) {}

kit::Task<kit::BinaryReply> InterceptingMessenger::send(const std::string &channel,
                                                        QByteArray message) {
    if (channel != kImChannel) return _fallback.send(channel, std::move(message));
    if (!_attached) {
        // A failed attach (library missing, wrong version) reaches the caller as it is, and the
        // next send tries again.
        _adapter.attach();
        _attached = true;
    }
    // The waiting is left to a separate coroutine, so send() is a plain function and attach()
    // throws during the call itself.
    return forwardAfterAttach(_adapter, std::move(message));
}

void InterceptingMessenger::setMessageHandler(const std::string &channel,
                                              kit::MessageHandler handler) {
    if (channel == kImChannel) {
        _imHandler = std::move(handler);
        return;
    }
    _fallback.setMessageHandler(channel, std::move(handler));
}

kit::Binding &SarnDesktopBinding::ensureInitialized() {
    // An existing binding is returned as it is, whatever its type.
    if (!kit::Binding::exists()) {
        auto *binding = new SarnDesktopBinding();
        setInstance(binding);
        binding->initInstances();
    }
    return kit::Binding::instance();
}

std::unique_ptr<kit::BinaryMessenger> SarnDesktopBinding::createBinaryMessenger() {
    // Kept in the binding because the intercepting messenger holds only a reference to it and must
    // not outlive it.
    _platformDefault = std::make_unique<PlatformMessenger>();
    return std::make_unique<InterceptingMessenger>(*_platformDefault);
}

} // namespace sarn
