/*
 * Pins the binary message format byte for byte, then checks the reader against broken and deeply
 * nested input. Values are encoded and compared with hand-written bytes as well as decoded and
 * compared with the original, so a mistake shared by writer and reader cannot cancel itself out.
 * The method codec is covered on top, since its calls and envelopes carry values in the same
 * format. Input that cannot be read has to end in kit::FormatError, not in a partial value.
 */
#include "kit/errors.h"
#include "kit/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Takes ints so that the tables can write values such as 0xfe without a narrowing error; the cast
// keeps the low byte of each.
QByteArray bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b)
        out.append(static_cast<char>(v));
    return out;
}

TEST(StandardMessageCodec, EncodesEachKindAsItsTypeByteAndPayload) {
    struct Case {
        const char *name;
        kit::Value value;
        QByteArray encoded;
    };
    // Numbers are little-endian: -2 becomes fe ff ff ff after its type byte. 1 << 31 is one more
    // than int32 can hold, so it moves to type 4 with eight bytes. The payload of 1.5 must start
    // at a multiple of 8, so seven zero bytes follow the type byte at offset 0; the int32 list has
    // two header bytes and needs two zeros to reach offset 4.
    const Case cases[] = {
        {"null", nullptr, bytes({0})},
        {"true", true, bytes({1})},
        {"false", false, bytes({2})},
        {"int32", -2, bytes({3, 0xfe, 0xff, 0xff, 0xff})},
        {"int32 max", std::numeric_limits<std::int32_t>::max(), bytes({3, 0xff, 0xff, 0xff, 0x7f})},
        {"int64 above int32", std::int64_t(1) << 31, bytes({4, 0, 0, 0, 0x80, 0, 0, 0, 0})},
        {"float64 aligned to 8", 1.5,
         bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f})},
        {"utf-8 string", "中", bytes({7, 3, 0xe4, 0xb8, 0xad})},
        {"byte list", kit::byteList({1, 2}), bytes({8, 2, 1, 2})},
        {"int32 list aligned to 4", kit::int32List({1}), bytes({9, 1, 0, 0, 1, 0, 0, 0})},
        {"list", kit::Value::array({1, "a"}), bytes({12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'})},
        {"map keeps key order", kit::Value{{"b", true}, {"a", nullptr}},
         bytes({13, 2, 7, 1, 'b', 1, 7, 1, 'a', 0})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing hex text makes a failure print the differing bytes legibly.
        EXPECT_EQ(kit::StandardMessageCodec::encode(c.value).toHex(), c.encoded.toHex());
        EXPECT_EQ(kit::StandardMessageCodec::decode(c.encoded), c.value);
    }
}

TEST(StandardMessageCodec, RoundTripsEveryValueKindInsideOneMessage) {
    // The numbers sit at the edges where a wrong width or sign would show: -1 shifted left by 40
    // does not fit int32, and the typed lists hold the smallest int32 and the largest int64.
    kit::Value v = {
        {"null", nullptr},
        {"bools", {true, false}},
        {"i32", -7},
        {"i64", std::int64_t(-1) << 40},
        {"f64", -0.25},
        {"inf", std::numeric_limits<double>::infinity()},
        {"str", "สวัสดี"},
        {"u8", kit::byteList({0, 255, 7})},
        {"i32l", kit::int32List({-1, 2, std::numeric_limits<std::int32_t>::min()})},
        {"i64l", kit::int64List({std::numeric_limits<std::int64_t>::max(), -3})},
        {"f64l", kit::float64List({0.5, -1e300})},
        {"f32l", kit::float32List({1.25f, -2.5f, 3.0f})},
        {"nested", {{"list", {kit::Value::object(), kit::Value::array()}}}},
    };
    const auto decoded = kit::StandardMessageCodec::decode(kit::StandardMessageCodec::encode(v));
    EXPECT_EQ(decoded, v);
    // Typed lists are held as binary values, so the equality above compares their bytes; these two
    // lines also read the elements back as numbers.
    EXPECT_EQ(kit::asFloat32List(decoded["f32l"]), (std::vector<float>{1.25f, -2.5f, 3.0f}));
    EXPECT_EQ(kit::asInt64List(decoded["i64l"]).front(), std::numeric_limits<std::int64_t>::max());
}

TEST(StandardMessageCodec, AlignsFloatsAndTypedListsFromTheMessageStart) {
    // Each case puts a prefix of 0..7 bytes before the value, so the payload starts at every
    // offset; padding must bring it to the type's width, counted from the message start.
    for (int prefix = 0; prefix < 8; ++prefix) {
        SCOPED_TRACE(prefix);
        const std::string pad(std::size_t(prefix), 'x');
        struct Item {
            kit::Value v;
            int width;
            int headerBytes; // type byte plus size byte (none for a plain float)
        };
        const Item items[] = {
            {3.25, 8, 1},
            {kit::float64List({1.0, 2.0}), 8, 2},
            {kit::int64List({5}), 8, 2},
            {kit::int32List({5, 6}), 4, 2},
            {kit::float32List({0.5f}), 4, 2},
        };
        for (const auto &item : items) {
            kit::Value list = kit::Value::array({pad, item.v});
            const QByteArray enc = kit::StandardMessageCodec::encode(list);
            // list type + count, then the string (type, size, bytes), then the value header.
            const int valueStart = 2 + 2 + prefix;
            // With a prefix of 3 the value starts at 7, and a float64 list's two header bytes
            // bring the position to 9. Rounding up to a multiple of 8 gives 16, so seven padding
            // bytes are expected, and two doubles make the message 32 bytes long.
            const int unaligned = valueStart + item.headerBytes;
            const int aligned = (unaligned + item.width - 1) / item.width * item.width;
            // A plain float is not a binary value, so its payload is taken as the eight bytes of a
            // double.
            const auto payloadBytes = item.v.is_binary() ? int(item.v.get_binary().size()) : 8;
            EXPECT_EQ(enc.size(), aligned + payloadBytes);
            // Padding has to be zero, so that equal values at equal offsets encode to equal bytes.
            for (int i = unaligned; i < aligned; ++i)
                EXPECT_EQ(enc[i], '\0');
            EXPECT_EQ(kit::StandardMessageCodec::decode(enc), list);
        }
    }
}

TEST(StandardMessageCodec, WritesSizesInOneThreeOrFiveBytes) {
    struct Case {
        std::size_t n;
        QByteArray header;
    };
    // Sizes up to 253 fit in the single size byte. From 254 on, that byte is a marker: 254
    // announces a two-byte size and 255 a four-byte one, both little-endian. The lengths sit on
    // either side of each switch, so 65535 is the last to use two bytes and 65536 becomes 0 0 1 0
    // after the marker.
    const Case cases[] = {
        {253, bytes({7, 253})},
        {254, bytes({7, 254, 254, 0})},
        {65535, bytes({7, 254, 0xff, 0xff})},
        {65536, bytes({7, 255, 0, 0, 1, 0})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        const std::string s(c.n, 'a');
        const QByteArray enc = kit::StandardMessageCodec::encode(s);
        EXPECT_EQ(enc.left(c.header.size()).toHex(), c.header.toHex());
        // The exact total shows that the text follows the header directly, with no padding for
        // strings.
        EXPECT_EQ(enc.size(), c.header.size() + qsizetype(c.n));
        EXPECT_EQ(kit::StandardMessageCodec::decode(enc), s);
    }
}

TEST(StandardMessageCodec, RejectsCorruptInput) {
    const QByteArray cases[] = {
        bytes({3, 1, 2}),       // cut-off int32
        bytes({7, 5, 'a'}),     // string shorter than its size
        bytes({12, 2, 0}),      // list missing an element
        bytes({9, 0xff, 0xff}), // typed list with a huge count
        bytes({5}),             // unknown type
        bytes({0, 0}),          // trailing bytes
        bytes({255}),           // unknown type
    };
    // Truncated, unknown and overlong messages must fail with the same exception type, so a caller
    // can reject bad input with one catch.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.toHex().toStdString());
        EXPECT_THROW(kit::StandardMessageCodec::decode(c), kit::FormatError);
    }
}

// Lists of one list each, `depth` levels, around a null.
QByteArray nestedLists(int depth, std::uint8_t kind) {
    // Two levels of kind 12 give 12 1 12 1 0; kind 13 also puts the key "k" before each inner
    // value. Appending in a loop lets the depth grow without using stack here.
    QByteArray out;
    for (int i = 0; i < depth; ++i) {
        out.append(static_cast<char>(kind));
        out.append(static_cast<char>(1));
        if (kind == 13) out.append(bytes({7, 1, 'k'})); // a map entry's key
    }
    out.append(static_cast<char>(0));
    return out;
}

TEST(StandardMessageCodec, RefusesNestingPastItsDepthLimitWithoutExhaustingTheStack) {
    constexpr int kLimit = kit::StandardMessageCodec::kMaxDepth;
    // Kinds 12 and 13 are list and map; both are tried because nesting through either one has to
    // count towards the limit.
    for (std::uint8_t kind : {std::uint8_t(12), std::uint8_t(13)}) {
        SCOPED_TRACE(int(kind));
        const kit::Value atLimit = kit::StandardMessageCodec::decode(nestedLists(kLimit, kind));
        // Flattening yields one entry per leaf, so a size of 1 confirms that the chain was read
        // down to its single null. The limit itself is still accepted; one level more is refused.
        EXPECT_EQ(atLimit.flatten().size(), 1u);
        EXPECT_THROW(kit::StandardMessageCodec::decode(nestedLists(kLimit + 1, kind)),
                     kit::FormatError);
        // Deep enough to overflow the main thread's stack when read recursively.
        EXPECT_THROW(kit::StandardMessageCodec::decode(nestedLists(200'000, kind)),
                     kit::FormatError);
    }
    // A method call's arguments are read by the same reader.
    QByteArray call = bytes({7, 1, 'm'});
    // The name "m" comes first in an encoded call, so the reader reaches the nested arguments only
    // after a valid string.
    call.append(nestedLists(200'000, 12));
    EXPECT_THROW(kit::StandardMethodCodec::decodeMethodCall(call), kit::FormatError);
}

// Map keys that are no strings become their text form; one holding bytes that are no UTF-8
// (the codec carries strings unchecked) once failed the whole message with the JSON writer's
// exception, which is no FormatError.
TEST(StandardMessageCodec, KeysThatAreNoStringsTakeTheirTextFormEvenWithBytesThatAreNoUtf8) {
    // The last expected text holds U+FFFD, the replacement character, in place of the byte 0xff.
    // It is split into two literals because \xBD followed directly by the letter a would be read
    // as one longer hex escape.
    struct Case {
        const char *name;
        QByteArray key;
        std::string text;
    } cases[] = {
        {"integer", bytes({3, 5, 0, 0, 0}), "5"},
        {"null", bytes({0}), "null"},
        {"list of text", bytes({12, 1, 7, 1, 'a'}), "[\"a\"]"},
        {"list of bytes no UTF-8", bytes({12, 1, 7, 2, 0xff, 'a'}),
         "[\"\xEF\xBF\xBD"
         "a\"]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a map of one entry by hand: type 13, count 1, the key under test, then the type
        // byte 1 for true.
        QByteArray map = bytes({13, 1});
        map.append(c.key);
        map.append(bytes({1}));
        EXPECT_EQ(kit::StandardMessageCodec::decode(map), (kit::Value{{c.text, true}}));
        // The envelope of a native side's answer goes through the same reader.
        EXPECT_EQ(kit::StandardMethodCodec::decodeEnvelope(bytes({0}) + map),
                  (kit::Value{{c.text, true}}));
    }
}

TEST(StandardMethodCodec, CallsAndEnvelopes) {
    const auto call =
        kit::StandardMethodCodec::encodeMethodCall({"login", {{"userID", "u"}, {"n", 1}}});
    const auto back = kit::StandardMethodCodec::decodeMethodCall(call);
    EXPECT_EQ(back.method, "login");
    EXPECT_EQ(back.arguments, (kit::Value{{"userID", "u"}, {"n", 1}}));

    EXPECT_EQ(kit::StandardMethodCodec::decodeEnvelope(
                  kit::StandardMethodCodec::encodeSuccessEnvelope({1, 2})),
              kit::Value::array({1, 2}));

    // Decoding an error envelope throws instead of returning, so code, message and details are
    // checked on the caught exception.
    try {
        kit::StandardMethodCodec::decodeEnvelope(
            kit::StandardMethodCodec::encodeErrorEnvelope("10102", "x", {{"d", 1}}));
        ADD_FAILURE() << "no error";
    } catch (const kit::PlatformException &e) {
        EXPECT_EQ(e.code(), "10102");
        EXPECT_EQ(e.platformMessage(), "x");
        EXPECT_EQ(e.details(), (kit::Value{{"d", 1}}));
    }
    // The first envelope starts with 2, which marks no known outcome. The second message is well
    // formed as values, an int32 1 and a null, but a call must begin with a string as its method
    // name.
    EXPECT_THROW(kit::StandardMethodCodec::decodeEnvelope(bytes({2, 0})), kit::FormatError);
    EXPECT_THROW(kit::StandardMethodCodec::decodeMethodCall(bytes({3, 1, 0, 0, 0, 0})),
                 kit::FormatError);
}

} // namespace
