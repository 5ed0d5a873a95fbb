/*
 * Gives the room client's errors their text forms and turns audio engine failure codes into
 * exceptions held in a std::exception_ptr.
 */
#include "roomwire/src/support/exceptions.h"

#include <QString>

namespace roomwire {

// The virtual typeName() lets subclasses share this: TimeoutException("Timeout") reads "Roomwire
// Exception: [TimeoutException] Timeout".
std::string RoomwireException::toString() const {
    return "Roomwire Exception: [" + typeName() + "] " + message();
}

std::string toString(ConnectionErrorReason reason) {
    switch (reason) {
    case ConnectionErrorReason::NotAllowed:
        return "ConnectionErrorReason.NotAllowed";
    case ConnectionErrorReason::InternalError:
        return "ConnectionErrorReason.InternalError";
    case ConnectionErrorReason::Timeout:
        return "ConnectionErrorReason.Timeout";
    }
    // Reached only by a value outside the enumerators; a cast 7 gives "ConnectionErrorReason.7".
    return "ConnectionErrorReason." + std::to_string(static_cast<int>(reason));
}

std::exception_ptr audioEngineExceptionFrom(const kit::PlatformException &error) {
    // An absent message and one of only whitespace both end up empty here, so orDefault picks the
    // fallback for either.
    const std::string message =
        QString::fromStdString(error.platformMessage().value_or("")).trimmed().toStdString();
    const auto orDefault = [&message](const char *fallback) {
        return message.empty() ? std::string(fallback) : message;
    };
    if (error.code() == "deviceAccessDenied")
        return std::make_exception_ptr(
            TrackCreateException(orDefault("Microphone permission is not granted")));
    if (error.code() == "audioSessionInvalidCategory")
        return std::make_exception_ptr(
            AudioSessionException(orDefault("Audio session category does not support recording")));
    if (error.code() == "audioSessionConfigureFailed")
        return std::make_exception_ptr(
            AudioSessionException(orDefault("Failed to configure the audio session")));
    // Callers must test for null before rethrowing, since std::rethrow_exception requires a
    // non-null pointer.
    return nullptr;
}

} // namespace roomwire
