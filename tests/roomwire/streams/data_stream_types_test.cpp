// How the library's errors reach readers and writers, and the text forms used in logs.

#include "roomwire/src/data_stream/data_stream_types.h"

#include <gtest/gtest.h>

using namespace roomwire;
using streamlib::StreamError;
using streamlib::StreamErrorKind;

namespace {

// Several library kinds share one reason, so a caller can tell, say, bad deflate from invalid
// UTF-8 by the message alone. A new StreamErrorKind needs a row here.
TEST(DataStreamTypes, LibraryErrorsMapToReasons) {
    struct Case {
        StreamError in;
        // The complete text, so each row checks the reason and the message together.
        std::string text;
    };
    // Decompression and UTF-8 failures become DecodeFailed, the three size errors LengthExceeded,
    // and aborted and sendFailed AbnormalEnd. The library's message is kept except for an
    // encryption mismatch: there "ignored" gives way to a sentence built from the two types,
    // expected first and received second.
    const std::vector<Case> table = {
        {StreamError(StreamErrorKind::decompressionFailed, "bad deflate"),
         "DataStreamError: DataStreamErrorReason.DecodeFailed, bad deflate"},
        {StreamError(StreamErrorKind::invalidUtf8, "bad text"),
         "DataStreamError: DataStreamErrorReason.DecodeFailed, bad text"},
        {StreamError(StreamErrorKind::payloadTooLarge, "p"),
         "DataStreamError: DataStreamErrorReason.LengthExceeded, p"},
        {StreamError(StreamErrorKind::headerTooLarge, "h"),
         "DataStreamError: DataStreamErrorReason.LengthExceeded, h"},
        {StreamError(StreamErrorKind::lengthExceeded, "l"),
         "DataStreamError: DataStreamErrorReason.LengthExceeded, l"},
        {StreamError(StreamErrorKind::encryptionTypeMismatch, "ignored",
                     roomproto::Encryption_Type_NONE, roomproto::Encryption_Type_GCM),
         "DataStreamError: DataStreamErrorReason.EncryptionTypeMismatch, Encryption type "
         "mismatch: expected EncryptionType.kNone, received EncryptionType.kGcm"},
        {StreamError(StreamErrorKind::encryptionTypeMismatch, "ignored",
                     roomproto::Encryption_Type_CUSTOM, roomproto::Encryption_Type_NONE),
         "DataStreamError: DataStreamErrorReason.EncryptionTypeMismatch, Encryption type "
         "mismatch: expected EncryptionType.kCustom, received EncryptionType.kNone"},
        {StreamError(StreamErrorKind::incomplete, "i"),
         "DataStreamError: DataStreamErrorReason.Incomplete, i"},
        {StreamError(StreamErrorKind::alreadyClosed, "c"),
         "DataStreamError: DataStreamErrorReason.AlreadyClosed, c"},
        {StreamError(StreamErrorKind::aborted, "a"),
         "DataStreamError: DataStreamErrorReason.AbnormalEnd, a"},
        {StreamError(StreamErrorKind::sendFailed, "s"),
         "DataStreamError: DataStreamErrorReason.AbnormalEnd, s"},
    };
    for (const auto &c : table)
        EXPECT_EQ(toLKError(c.in).toString(), c.text);

    // Only the library's errors are mapped; others pass unchanged.
    const auto other = std::make_exception_ptr(kit::StateError("x"));
    // Comparing exception pointers compares identity: the very same exception object has to come
    // back, not a copy or a wrapper, so its type stays catchable.
    EXPECT_EQ(mapStreamError(other), other);
    // A StreamError goes in and out as an exception pointer here, and ends with the same text form
    // as toLKError() gives.
    EXPECT_EQ(kit::describe(mapStreamError(
                  std::make_exception_ptr(StreamError(StreamErrorKind::incomplete, "gap")))),
              "DataStreamError: DataStreamErrorReason.Incomplete, gap");
}

TEST(DataStreamTypes, TextForms) {
    TextStreamInfo text;
    text.id = "s1";
    text.mimeType = "text/plain";
    text.topic = "lk.rpc_request";
    text.timestamp = 42;
    // A size of zero prints as 0 and is not taken for a missing one.
    text.size = 0;
    text.attributes = {{"a", "1"}, {"b", "2"}};
    EXPECT_EQ(text.toString(), "TextStreamInfo(id: s1, mimeType: text/plain, topic: "
                               "lk.rpc_request, timestamp: 42, size: 0, attributes: {a: 1, b: 2})");
    // mimeType, topic and timestamp keep their defaults. Empty strings leave nothing between colon
    // and comma, and the timestamp prints as 0.
    ByteStreamInfo bytes;
    bytes.name = "f.bin";
    bytes.id = "s2";
    bytes.size = 7;
    EXPECT_EQ(bytes.toString(), "ByteStreamInfo(name: f.bin, id: s2, mimeType: , topic: , "
                                "timestamp: 0, size: 7, attributes: {})");
    // Optional fields that are not set print as null, while an empty list prints as []. The
    // options' attributes are not part of this text, so a log line made from it does not show
    // them.
    StreamTextOptions options;
    options.topic = "lk.rpc_response";
    options.destinationIdentities = {"alice"};
    EXPECT_EQ(options.toString(),
              "StreamTextOptions(topic: lk.rpc_response, destinationIdentities: [alice], "
              "streamId: null, totalSize: null, type: null, version: null, replyToStreamId: "
              "null, attachedStreamIds: [])");
}

} // namespace
