#pragma once

#include "kit/value.h"

#include <QByteArray>

#include <string>

namespace kit {

// The standard binary codec of platform channels. Every value is a type byte and a payload,
// little-endian. Strings map to 7, byte lists (binary without subtype) to 8, the typed numeric
// lists (binary with the type byte as subtype) to 9, 10, 11 and 14, arrays to 12 and objects to
// 13. Decoded map keys that are not strings become their text form.
class StandardMessageCodec {
public:
    static QByteArray encode(const Value &v);
    static Value decode(const QByteArray &bytes);

    static void writeValue(QByteArray &out, const Value &v);
    // Reads one value at `pos` and advances it; throws FormatError on bad or cut-off input, and
    // on lists and maps nested deeper than kMaxDepth (the reader recurses once per level).
    static Value readValue(const QByteArray &in, qsizetype &pos, int depth = 0);

    static constexpr int kMaxDepth = 128;
};

struct MethodCall {
    std::string method;
    Value arguments;
};

// Method calls and the success and error envelopes, on top of the message codec.
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall &call);
    static MethodCall decodeMethodCall(const QByteArray &bytes);

    static QByteArray encodeSuccessEnvelope(const Value &result);
    static QByteArray encodeErrorEnvelope(const std::string &code,
                                          const std::optional<std::string> &message,
                                          const Value &details = nullptr);
    // The result of a success envelope; an error envelope throws PlatformException.
    static Value decodeEnvelope(const QByteArray &bytes);
};

} // namespace kit
