/*
 * Turns stream infos, options and errors into text and translates the library's errors into
 * `DataStreamError`. The `toString` methods join fixed field lists with the help of small
 * formatters, which print an absent optional as `null`. `toLKError` picks a reason by the kind of
 * the library error, and `mapStreamError` applies it to a captured exception, so an error held as
 * an `exception_ptr` gets the same mapping.
 */
#include "roomwire/src/data_stream/data_stream_types.h"

namespace roomwire {

namespace {

// The map keeps its keys sorted, so equal attributes print the same text whatever order they were
// added in: `{a: 1, b: 2}`, or `{}` when empty. Keys and values are not escaped.
std::string attributesText(const StreamAttributes &attributes) {
    std::string out = "{";
    bool first = true;
    for (const auto &[k, v] : attributes) {
        if (!first) out += ", ";
        first = false;
        out += k + ": " + v;
    }
    return out + "}";
}

std::string listText(const std::vector<std::string> &items) {
    std::string out = "[";
    // The separator goes before each item but the first, giving `[a, b]`, or `[]` for an empty
    // list.
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]";
}

template <class T> std::string optionalText(const std::optional<T> &value) {
    if (!value) return "null";
    // `if constexpr` discards the other branch for strings, which would not compile because
    // `std::to_string` has no overload for them.
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return std::to_string(*value);
    }
}

std::string baseFields(const BaseStreamInfo &info) {
    return "id: " + info.id + ", mimeType: " + info.mimeType + ", topic: " + info.topic +
           ", timestamp: " + std::to_string(info.timestamp) +
           ", size: " + std::to_string(info.size) +
           ", attributes: " + attributesText(info.attributes);
}

std::string encryptionText(std::optional<roomproto::Encryption_Type> type) {
    if (!type) return "null";
    switch (*type) {
    case roomproto::Encryption_Type_NONE:
        return "EncryptionType.kNone";
    case roomproto::Encryption_Type_GCM:
        return "EncryptionType.kGcm";
    case roomproto::Encryption_Type_CUSTOM:
        return "EncryptionType.kCustom";
    }
    // Reached for a value the switch doesn't name, which shows as its number: 99 gives
    // `EncryptionType.99`.
    return "EncryptionType." + std::to_string(int(*type));
}

} // namespace

std::string TextStreamInfo::toString() const { return "TextStreamInfo(" + baseFields(*this) + ")"; }

std::string ByteStreamInfo::toString() const {
    return "ByteStreamInfo(name: " + name + ", " + baseFields(*this) + ")";
}

// `generated` and `attributes` are not part of this text.
std::string StreamTextOptions::toString() const {
    return "StreamTextOptions(topic: " + topic +
           ", destinationIdentities: " + listText(destinationIdentities) +
           ", streamId: " + optionalText(streamId) + ", totalSize: " + optionalText(totalSize) +
           ", type: " + optionalText(type) + ", version: " + optionalText(version) +
           ", replyToStreamId: " + optionalText(replyToStreamId) +
           ", attachedStreamIds: " + listText(attachedStreamIds) + ")";
}

std::string toString(DataStreamErrorReason reason) {
    switch (reason) {
    case DataStreamErrorReason::AbnormalEnd:
        return "DataStreamErrorReason.AbnormalEnd";
    case DataStreamErrorReason::AlreadyClosed:
        return "DataStreamErrorReason.AlreadyClosed";
    case DataStreamErrorReason::DecodeFailed:
        return "DataStreamErrorReason.DecodeFailed";
    case DataStreamErrorReason::EncryptionTypeMismatch:
        return "DataStreamErrorReason.EncryptionTypeMismatch";
    case DataStreamErrorReason::Incomplete:
        return "DataStreamErrorReason.Incomplete";
    case DataStreamErrorReason::LengthExceeded:
        return "DataStreamErrorReason.LengthExceeded";
    }
    // The switch has no default, so a value cast from outside the enum ends here.
    return "DataStreamErrorReason.?";
}

std::string DataStreamError::toString() const {
    // Qualified because the member `toString` hides the free function inside this class.
    return "DataStreamError: " + roomwire::toString(_reason) + ", " + message();
}

// Several library kinds share one reason. The library's own message is kept except for an
// encryption mismatch, whose text is built from the expected and received types, with `null` for
// one that is absent.
DataStreamError toLKError(const streamlib::StreamError &error) {
    using K = streamlib::StreamErrorKind;
    using R = DataStreamErrorReason;
    switch (error.kind()) {
    case K::decompressionFailed:
    case K::invalidUtf8:
        return DataStreamError(R::DecodeFailed, error.message());
    case K::payloadTooLarge:
    case K::headerTooLarge:
    case K::lengthExceeded:
        return DataStreamError(R::LengthExceeded, error.message());
    case K::encryptionTypeMismatch:
        return DataStreamError(R::EncryptionTypeMismatch, "Encryption type mismatch: expected " +
                                                              encryptionText(error.expected()) +
                                                              ", received " +
                                                              encryptionText(error.received()));
    case K::incomplete:
        return DataStreamError(R::Incomplete, error.message());
    case K::alreadyClosed:
        return DataStreamError(R::AlreadyClosed, error.message());
    case K::aborted:
    case K::sendFailed:
        // Both kinds leave the switch for the `AbnormalEnd` below, as would a kind not listed
        // here.
        break;
    }
    return DataStreamError(R::AbnormalEnd, error.message());
}

// An `exception_ptr` reveals its type only by being rethrown, hence the throw and catch. `error`
// must not be null, since rethrowing a null pointer is undefined behaviour.
std::exception_ptr mapStreamError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const streamlib::StreamError &e) {
        return std::make_exception_ptr(toLKError(e));
    } catch (...) {
        return error;
    }
}

} // namespace roomwire
