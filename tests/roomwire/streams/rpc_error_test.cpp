// The RPC error table, its wire form, and cutting error texts to the v1 packet limit.

#include "roomwire/src/rpc/rpc_error.h"

#include <gtest/gtest.h>

using namespace roomwire;

namespace {

// n one-byte characters, so the UTF-8 length and the UTF-16 length are both n.
QString ascii(qsizetype n) { return QString(n, QLatin1Char('a')); }

const QString kEmoji = QString::fromUtf8("\xf0\x9f\x98\x80"); // 4 UTF-8 bytes, 2 code units
const QString kHan = QString::fromUtf8("\xe4\xb8\xad");       // 3 UTF-8 bytes, 1 code unit

TEST(RpcError, BuiltInCodesAndTheirWireForm) {
    // The last two rows are codes without a message of their own: the code is kept as given and
    // the message falls back to "Unknown error".
    const std::vector<std::pair<int, std::string>> table = {
        {1400, "Method not supported at destination"},
        {1401, "Recipient not found"},
        {1402, "Request payload too large"},
        {1403, "RPC not supported by server"},
        {1404, "Unsupported RPC version"},
        {1500, "Application error in method handler"},
        {1501, "Connection timeout"},
        {1502, "Response timeout"},
        {1503, "Recipient disconnected"},
        {1504, "Response payload too large"},
        {1505, "Failed to send"},
        {1399, "Unknown error"},
        {0, "Unknown error"},
    };
    for (const auto &[code, message] : table) {
        const RpcError e = RpcError::builtIn(code);
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(e.message(), message);
        EXPECT_FALSE(e.data());
    }

    const auto proto = RpcError::builtIn(1400).toProto();
    EXPECT_EQ(proto.code(), 1400u);
    // The error has no data, yet the wire form sets the field to an empty string. A receiver
    // cannot take its presence as a sign of content.
    EXPECT_TRUE(proto.has_data());
    EXPECT_EQ(proto.data(), "");
    roomproto::RpcError in;
    in.set_code(1500);
    in.set_message("boom");
    in.set_data("details");
    const RpcError back = RpcError::fromProto(in);
    EXPECT_EQ(back.toString(), "RpcError(code: 1500, message: boom, data: details)");
}

TEST(RpcError, TruncateBytesKeepsWholeCharacters) {
    struct Case {
        const char *name;
        QString text;
        // Counted apart from the bytes because QString measures UTF-16 units while the limit is in
        // UTF-8 bytes.
        qsizetype expectedUnits;
        std::size_t expectedBytes;
    };
    // The limit is 15360 bytes. 15357 ASCII characters and a 4-byte one make 15361, so the whole
    // last character goes and 15357 remain. With 15356 the sum is exactly 15360 and it stays,
    // giving 15356 + 2 = 15358 units. Of the 4-byte characters 15360 / 4 = 3840 fit, which is 7680
    // units.
    const std::vector<Case> table = {
        {"empty", QString(), 0, 0},
        {"exactly at the limit", ascii(15360), 15360, 15360},
        {"20000 ASCII characters", ascii(20000), 15360, 15360},
        {"15361 bytes ending in a 4-byte character", ascii(15357) + kEmoji, 15357, 15357},
        {"a 4-byte character that just fits", ascii(15356) + kEmoji, 15358, 15360},
        {"a 3-byte character over the edge", ascii(15358) + kHan, 15358, 15358},
        {"3-byte characters only", QString(kHan).repeated(6000), 5120, 15360},
        {"4-byte characters only", QString(kEmoji).repeated(4000), 7680, 15360},
        {"one byte over with a 2-byte tail", ascii(15359) + QString::fromUtf8("\xc3\xa9"), 15359,
         15359},
    };
    for (const auto &c : table) {
        const QString cut = truncateBytes(c.text);
        EXPECT_EQ(cut.size(), c.expectedUnits) << c.name;
        EXPECT_EQ(byteLength(cut), c.expectedBytes) << c.name;
        // Holds byteLength() to what Qt's encoder really produces.
        EXPECT_EQ(std::size_t(cut.toUtf8().size()), c.expectedBytes) << c.name;
        EXPECT_TRUE(c.text.startsWith(cut)) << c.name;
        // back() needs a non-empty string. A high surrogate at the end would mean the cut fell
        // inside a surrogate pair.
        if (!cut.isEmpty()) {
            EXPECT_FALSE(cut.back().isHighSurrogate()) << c.name;
        }
    }
}

TEST(RpcError, ByteLengthCountsLoneSurrogatesAsReplacementCharacters) {
    EXPECT_EQ(byteLength(QString::fromUtf8("a\xc3\xa9") + kHan + kEmoji), 1u + 2u + 3u + 4u);
    // A lone surrogate has no UTF-8 form and is encoded as U+FFFD, which takes 3 bytes. In the
    // next check the low half comes before the high one, so they form no pair and count 3 + 3, not
    // 4.
    EXPECT_EQ(byteLength(QString(QChar(0xD83D))), 3u);
    EXPECT_EQ(byteLength(QString(QChar(0xDE00)) + QChar(0xD83D)), 6u);
}

TEST(RpcError, TruncateForWireCutsMessageAndData) {
    const RpcError small(1500, "short", "tiny");
    const RpcError same = _truncateForWire(small);
    EXPECT_EQ(same.message(), "short");
    EXPECT_EQ(same.data(), std::optional<std::string>("tiny"));

    // Message and data are cut independently: the long data shrinks to 15360 bytes while the code
    // and the short message stay as they were.
    const RpcError longData(1234, "short", std::string(20000, 'd'));
    const RpcError cut = _truncateForWire(longData);
    EXPECT_EQ(cut.code(), 1234);
    EXPECT_EQ(cut.message(), "short");
    EXPECT_EQ(cut.data()->size(), 15360u);

    const RpcError longMessage(1500, (ascii(15357) + kEmoji).toStdString());
    const RpcError cutMessage = _truncateForWire(longMessage);
    EXPECT_EQ(cutMessage.message().size(), 15357u);
    // Absent data stays absent through the cut and does not turn into an empty string.
    EXPECT_FALSE(cutMessage.data());
}

} // namespace
