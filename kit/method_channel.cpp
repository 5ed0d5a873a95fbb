/*
 * Carries method calls over a binary messenger in both directions. Outgoing calls are encoded,
 * sent and awaited, and the reply envelope is decoded into a value or an exception. Incoming
 * messages are decoded, given to the handler, and its result or failure is encoded as the reply.
 * An empty reply stands for "no handler" both ways: answer() produces it and invoke() turns it
 * into MissingPluginException.
 */
#include "kit/method_channel.h"

#include "kit/binding.h"

namespace kit {

namespace {

Task<BinaryReply> answer(MethodCallHandler handler, QByteArray message) {
    MethodCall call;
    try {
        call = StandardMethodCodec::decodeMethodCall(message);
    } catch (const std::exception &e) {
        // A message that can't be decoded still gets an error reply, and the handler is not
        // called.
        co_return StandardMethodCodec::encodeErrorEnvelope("error", describe(e));
    }
    std::optional<std::string> code;
    std::optional<std::string> text;
    Value details;
    try {
        auto pending = handler(std::move(call));
        Value result = co_await std::move(pending);
        // Encoding stays inside the try block, so a result the codec refuses is answered as an
        // error too.
        co_return StandardMethodCodec::encodeSuccessEnvelope(result);
    } catch (const PlatformException &e) {
        code = e.code();
        text = e.platformMessage();
        details = e.details();
    } catch (const MissingPluginException &) {
        co_return std::nullopt;
    } catch (const std::exception &e) {
        code = "error";
        text = describe(e);
    }
    co_return StandardMethodCodec::encodeErrorEnvelope(*code, text, details);
}

Task<Value> invoke(BinaryMessenger *messenger, std::string channel, std::string method,
                   Value arguments) {
    QByteArray bytes = StandardMethodCodec::encodeMethodCall({method, std::move(arguments)});
    auto pending = messenger->send(channel, std::move(bytes));
    BinaryReply reply = co_await std::move(pending);
    if (!reply)
        throw MissingPluginException("No implementation found for method " + method +
                                     " on channel " + channel);
    // An error envelope makes this throw PlatformException, which reaches whoever awaits the task.
    co_return StandardMethodCodec::decodeEnvelope(*reply);
}

} // namespace

MethodChannel::MethodChannel(std::string name, BinaryMessenger *messenger)
    : _name(std::move(name)), _messenger(messenger) {}

BinaryMessenger &MethodChannel::messenger() const {
    return _messenger ? *_messenger : Binding::instance().defaultBinaryMessenger();
}

Task<Value> MethodChannel::invokeMethod(std::string method, Value arguments) const {
    // The name is copied into the coroutine, so this channel object may be destroyed while the
    // reply is pending.
    return invoke(&messenger(), _name, std::move(method), std::move(arguments));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    // An empty handler must not be wrapped: calling it would throw bad_function_call, and each
    // message would be answered with an "error" envelope.
    if (!handler) {
        messenger().setMessageHandler(_name, {});
        return;
    }
    messenger().setMessageHandler(
        _name, [handler](QByteArray message) { return answer(handler, std::move(message)); });
}

} // namespace kit
