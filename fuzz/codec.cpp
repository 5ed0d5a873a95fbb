// The channel codec's decoders over arbitrary bytes: a message, a method call and an envelope.
// Whatever decodes must encode again and decode to the same value.

#include "kit/errors.h"
#include "kit/standard_codec.h"

#include <cstdint>
#include <cstdlib>

namespace {

void roundTrip(const kit::Value &v) {
    const kit::Value again =
        kit::StandardMessageCodec::decode(kit::StandardMessageCodec::encode(v));
    // NaN is the one value unequal to itself.
    if (again != v && again.dump(-1, ' ', false, kit::Value::error_handler_t::replace) !=
                          v.dump(-1, ' ', false, kit::Value::error_handler_t::replace))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        roundTrip(kit::StandardMessageCodec::decode(bytes));
    } catch (const kit::Exception &) {
    }
    try {
        const kit::MethodCall call = kit::StandardMethodCodec::decodeMethodCall(bytes);
        roundTrip(call.arguments);
    } catch (const kit::Exception &) {
    }
    try {
        roundTrip(kit::StandardMethodCodec::decodeEnvelope(bytes));
    } catch (const kit::Exception &) {
    }
    return 0;
}
