/*
 * Translates between Value and the binary form of the standard platform channel codec. Every value
 * is a tag byte followed by its content, and containers recurse through writeValue and readValue.
 * Writers append to one shared buffer and readers advance one shared position, because padding is
 * measured from the start of the whole message. The method codec builds on this by placing values
 * back to back, after a status byte in the case of envelopes. Reads are bounds-checked before the
 * position moves, and bad input ends in FormatError.
 */
#include "kit/standard_codec.h"

#include "kit/errors.h"

#include <cstring>
#include <limits>

namespace kit {

namespace {

// These numbers are the wire format, so they must match the other side. The typed list tags also
// serve as the subtype of binary Values. Tag 5 has no entry, so reading it fails as corrupted.
enum : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

template <class T> void putRaw(QByteArray &out, T v) {
    // The wire is little-endian, as is every target of this program.
    out.append(reinterpret_cast<const char *>(&v), sizeof(T));
}

// Sizes take one, three or five bytes, with 254 and 255 as markers for the longer forms. 253 is
// written as FD, 254 as FE FE 00, and 65536 as FF 00 00 01 00.
void putSize(QByteArray &out, std::size_t n) {
    if (n < 254) {
        out.append(static_cast<char>(n));
    } else if (n <= 0xFFFF) {
        out.append(static_cast<char>(254));
        putRaw<std::uint16_t>(out, static_cast<std::uint16_t>(n));
    } else {
        out.append(static_cast<char>(255));
        putRaw<std::uint32_t>(out, static_cast<std::uint32_t>(n));
    }
}

// Pads to a multiple of `to` counted from the start of the buffer, so `out` must hold the message
// from its first byte. A lone double has its tag at 0, seven zeros, and its value at 8; after a
// status byte the tag is at 1 and six zeros follow.
void align(QByteArray &out, int to) {
    const auto mod = out.size() % to;
    if (mod) out.append(to - mod, '\0');
}

void putString(QByteArray &out, const std::string &s) {
    out.append(static_cast<char>(kString));
    putSize(out, s.size());
    out.append(s.data(), qsizetype(s.size()));
}

[[noreturn]] void corrupted() { throw FormatError("Message corrupted"); }

void need(const QByteArray &in, qsizetype pos, qsizetype n) {
    // A read that ends exactly at the end of the input is allowed.
    if (n < 0 || pos + n > in.size()) corrupted();
}

template <class T> T getRaw(const QByteArray &in, qsizetype &pos) {
    need(in, pos, sizeof(T));
    T v;
    // Copied rather than read through a cast pointer, since integers are not padded and may sit at
    // an odd address.
    std::memcpy(&v, in.constData() + pos, sizeof(T));
    pos += sizeof(T);
    return v;
}

std::size_t getSize(const QByteArray &in, qsizetype &pos) {
    const auto b = getRaw<std::uint8_t>(in, pos);
    if (b < 254) return b;
    if (b == 254) return getRaw<std::uint16_t>(in, pos);
    return getRaw<std::uint32_t>(in, pos);
}

// Mirrors align(), so `pos` must count from the first byte of the message, envelope status byte
// included.
void skipAlign(const QByteArray &in, qsizetype &pos, int to) {
    const auto mod = pos % to;
    if (mod) {
        need(in, pos, to - mod);
        pos += to - mod;
    }
}

} // namespace

void StandardMessageCodec::writeValue(QByteArray &out, const Value &v) {
    switch (v.type()) {
    case Value::value_t::null:
    // A discarded value has no form of its own on the wire and comes back as null.
    case Value::value_t::discarded:
        out.append(static_cast<char>(kNull));
        return;
    case Value::value_t::boolean:
        out.append(static_cast<char>(v.get<bool>() ? kTrue : kFalse));
        return;
    case Value::value_t::number_integer: {
        const auto n = v.get<std::int64_t>();
        // The narrowest fit decides the tag: 2147483647 goes out as a 32-bit integer, 2147483648
        // as a 64-bit one.
        if (n >= std::numeric_limits<std::int32_t>::min() &&
            n <= std::numeric_limits<std::int32_t>::max()) {
            out.append(static_cast<char>(kInt32));
            putRaw<std::int32_t>(out, static_cast<std::int32_t>(n));
        } else {
            out.append(static_cast<char>(kInt64));
            putRaw<std::int64_t>(out, n);
        }
        return;
    }
    case Value::value_t::number_unsigned: {
        const auto n = v.get<std::uint64_t>();
        // The wire has only signed integers. A value that fits is passed through the signed
        // branch, so an unsigned 5 still takes the 32-bit form; a larger one throws instead of
        // turning negative.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw ArgumentError("integer too large for the channel codec");
        writeValue(out, Value(static_cast<std::int64_t>(n)));
        return;
    }
    case Value::value_t::number_float:
        out.append(static_cast<char>(kFloat64));
        align(out, 8);
        putRaw<double>(out, v.get<double>());
        return;
    case Value::value_t::string:
        putString(out, v.get_ref<const std::string &>());
        return;
    case Value::value_t::binary: {
        const auto &bin = v.get_binary();
        std::uint8_t type = kUint8List;
        int width = 1;
        // Binary without a subtype is a plain byte list. Otherwise the subtype is the wire tag
        // itself and also fixes the element width.
        if (bin.has_subtype()) {
            type = static_cast<std::uint8_t>(bin.subtype());
            switch (type) {
            case kInt32List:
            case kFloat32List:
                width = 4;
                break;
            case kInt64List:
            case kFloat64List:
                width = 8;
                break;
            default:
                throw ArgumentError("unknown typed list kind " + std::to_string(type));
            }
        }
        out.append(static_cast<char>(type));
        // The size counts elements, not bytes: 24 bytes of 64-bit floats are written as 3. Padding
        // comes after the size and before the data, the order in which readValue expects them.
        putSize(out, bin.size() / width);
        if (width > 1) align(out, width);
        out.append(reinterpret_cast<const char *>(bin.data()), qsizetype(bin.size()));
        return;
    }
    case Value::value_t::array:
        out.append(static_cast<char>(kList));
        putSize(out, v.size());
        for (const auto &e : v)
            writeValue(out, e);
        return;
    case Value::value_t::object:
        out.append(static_cast<char>(kMap));
        putSize(out, v.size());
        for (auto it = v.begin(); it != v.end(); ++it) {
            // Keys are written as strings, so a map that arrived with integer keys goes back out
            // with text keys.
            putString(out, it.key());
            writeValue(out, it.value());
        }
        return;
    }
}

// Reads one value at `pos` and leaves `pos` just behind it, so callers can read values in a row.
// After a throw, `pos` may be anywhere inside the value.
Value StandardMessageCodec::readValue(const QByteArray &in, qsizetype &pos, int depth) {
    const auto type = getRaw<std::uint8_t>(in, pos);
    // Bounds the recursion, so deeply nested input can't exhaust the stack. Scalars are still
    // accepted at the limit, as they don't recurse.
    if ((type == kList || type == kMap) && depth >= kMaxDepth)
        throw FormatError("Message nests deeper than " + std::to_string(kMaxDepth));
    switch (type) {
    case kNull:
        return nullptr;
    case kTrue:
        return true;
    case kFalse:
        return false;
    case kInt32:
        return getRaw<std::int32_t>(in, pos);
    case kInt64:
        return getRaw<std::int64_t>(in, pos);
    case kFloat64:
        skipAlign(in, pos, 8);
        return getRaw<double>(in, pos);
    case kString: {
        const auto n = qsizetype(getSize(in, pos));
        need(in, pos, n);
        std::string s(in.constData() + pos, std::size_t(n));
        pos += n;
        return s;
    }
    case kUint8List:
    case kInt32List:
    case kInt64List:
    case kFloat64List:
    case kFloat32List: {
        const auto count = qsizetype(getSize(in, pos));
        const int width = type == kUint8List                             ? 1
                          : (type == kInt32List || type == kFloat32List) ? 4
                                                                         : 8;
        if (width > 1) skipAlign(in, pos, width);
        // Dividing the bytes left avoids an overflow that count * width could bring, and the check
        // comes before the allocation, so a false count reserves no memory. With 20 bytes left and
        // width 8, at most 2 elements fit and a count of 3 is corrupted.
        if (count > (in.size() - pos) / width) corrupted();
        const auto bytes = count * width;
        std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (bytes) std::memcpy(data.data(), in.constData() + pos, std::size_t(bytes));
        pos += bytes;
        // Plain bytes come back without a subtype and the other lists with their tag, which is
        // what writeValue looks for, so both survive a round trip.
        if (type == kUint8List) return Value::binary(std::move(data));
        return Value::binary(std::move(data), type);
    }
    case kList: {
        const auto n = getSize(in, pos);
        Value arr = Value::array();
        // The count is not trusted for reserving space. Each element takes at least its tag byte,
        // so a count that is too large fails at the end of the input.
        for (std::size_t i = 0; i < n; ++i)
            arr.push_back(readValue(in, pos, depth + 1));
        return arr;
    }
    case kMap: {
        const auto n = getSize(in, pos);
        Value obj = Value::object();
        for (std::size_t i = 0; i < n; ++i) {
            // Key and value are read in separate statements because the key must be consumed
            // first.
            Value key = readValue(in, pos, depth + 1);
            Value val = readValue(in, pos, depth + 1);
            // Keys that aren't strings are stored under their text form. If two keys give the same
            // text, the later value replaces the earlier one.
            obj[key.is_string() ? key.get<std::string>() : textOf(key)] = std::move(val);
        }
        return obj;
    }
    default:
        corrupted();
    }
}

QByteArray StandardMessageCodec::encode(const Value &v) {
    QByteArray out;
    writeValue(out, v);
    return out;
}

Value StandardMessageCodec::decode(const QByteArray &bytes) {
    // Empty input counts as null, although encode() itself writes null as one tag byte.
    if (bytes.isEmpty()) return nullptr;
    qsizetype pos = 0;
    Value v = readValue(bytes, pos);
    // Bytes left over mean that the message is not exactly one value.
    if (pos != bytes.size()) corrupted();
    return v;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall &call) {
    QByteArray out;
    // This writes the same bytes as a string Value would, which is why decodeMethodCall can read
    // the name with readValue.
    putString(out, call.method);
    StandardMessageCodec::writeValue(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray &bytes) {
    qsizetype pos = 0;
    Value method = StandardMessageCodec::readValue(bytes, pos);
    Value args = StandardMessageCodec::readValue(bytes, pos);
    // The name's type is checked only after both values are read; input that ends early has
    // already thrown in readValue.
    if (!method.is_string() || pos != bytes.size()) throw FormatError("Invalid method call");
    return {method.get<std::string>(), std::move(args)};
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const Value &result) {
    QByteArray out;
    out.append('\0');
    // The result goes into the same buffer as the status byte. Appending the output of encode()
    // instead would put the padding one byte off.
    StandardMessageCodec::writeValue(out, result);
    return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const std::string &code,
                                                    const std::optional<std::string> &message,
                                                    const Value &details) {
    QByteArray out;
    out.append('\1');
    putString(out, code);
    // A missing message is written as null, so the receiver can tell it from an empty one.
    StandardMessageCodec::writeValue(out, message ? Value(*message) : Value(nullptr));
    StandardMessageCodec::writeValue(out, details);
    return out;
}

// Returns only for a success envelope. An error envelope is reported by throwing
// PlatformException, and anything malformed by throwing FormatError.
Value StandardMethodCodec::decodeEnvelope(const QByteArray &bytes) {
    if (bytes.isEmpty()) throw FormatError("Expected envelope, got nothing");
    qsizetype pos = 1;
    if (bytes[0] == '\0') {
        Value result = StandardMessageCodec::readValue(bytes, pos);
        if (pos != bytes.size()) throw FormatError("Invalid envelope");
        return result;
    }
    if (bytes[0] == '\1') {
        Value code = StandardMessageCodec::readValue(bytes, pos);
        Value message = StandardMessageCodec::readValue(bytes, pos);
        Value details = StandardMessageCodec::readValue(bytes, pos);
        // An optional stack trace may follow.
        if (pos < bytes.size()) StandardMessageCodec::readValue(bytes, pos);
        if (!code.is_string() || !(message.is_string() || message.is_null()) || pos != bytes.size())
            throw FormatError("Invalid envelope");
        throw PlatformException(code.get<std::string>(),
                                message.is_null() ? std::nullopt
                                                  : std::optional(message.get<std::string>()),
                                std::move(details));
    }
    throw FormatError("Invalid envelope");
}

} // namespace kit
