/*
 * Pins down the texts and small helpers that other code and log readers depend on: exception
 * messages, the mapping of audio engine errors, token redaction in URLs, logger levels and object
 * ids. Nearly all of it is table-driven, with the expected strings written out in full, so a
 * change in wording or spacing fails a case. The logger tests work on the shared process-wide
 * logger and attach short-lived consumers to it.
 */
#include "roomwire/src/support/events_emitter.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"
#include "roomwire/src/support/redacting_access_token.h"
#include "tests/roomwire/support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using roomwire::Level;

namespace {

TEST(RoomwireExceptionTest, TextFormsNameTheConcreteType) {
    struct Case {
        std::shared_ptr<kit::Exception> error;
        std::string text;
        // Whether the error belongs to the RoomwireException family, which decides if a handler
        // for that family would catch it.
        bool roomwire;
    };
    // Every family member prints "Roomwire Exception: [Type] message". WebSocketException stands
    // outside the family and uses its own shorter form.
    const std::vector<Case> cases = {
        {std::make_shared<roomwire::RoomwireException>("base"),
         "Roomwire Exception: [RoomwireException] base", true},
        {std::make_shared<roomwire::ConnectException>("no internet connection"),
         "Roomwire Exception: [ConnectException] no internet connection", true},
        {std::make_shared<roomwire::MediaConnectException>("m"),
         "Roomwire Exception: [MediaConnectException] m", true},
        {std::make_shared<roomwire::NegotiationError>("offer failed"),
         "Roomwire Exception: [NegotiationError] offer failed", true},
        {std::make_shared<roomwire::TimeoutException>("Timeout"),
         "Roomwire Exception: [TimeoutException] Timeout", true},
        {std::make_shared<roomwire::TrackCreateException>("could not restart track"),
         "Roomwire Exception: [TrackCreateException] could not restart track", true},
        {std::make_shared<roomwire::TrackPublishException>("track already exists"),
         "Roomwire Exception: [TrackPublishException] track already exists", true},
        {std::make_shared<roomwire::UnexpectedConnectionState>("Engine disconnected"),
         "Roomwire Exception: [UnexpectedConnectionState] Engine disconnected", true},
        {std::make_shared<roomwire::UnexpectedStateException>("Unknown track type"),
         "Roomwire Exception: [UnexpectedStateException] Unknown track type", true},
        {std::make_shared<roomwire::AudioSessionException>("a"),
         "Roomwire Exception: [AudioSessionException] a", true},
        {std::make_shared<roomwire::WebSocketException>("Failed to connect"),
         "WebSocketException: Failed to connect", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kit::describe(*c.error), c.text);
        // Code that sees just std::exception must get the same text as kit::describe gives.
        EXPECT_EQ(std::string(c.error->what()), c.text);
        // Cast from the common base pointer, so the check depends on the object's real type and
        // not on the type in the table.
        EXPECT_EQ(dynamic_cast<roomwire::RoomwireException *>(c.error.get()) != nullptr,
                  c.roomwire);
    }
}

TEST(RoomwireExceptionTest, ConnectExceptionCarriesReasonAndStatus) {
    const roomwire::ConnectException offline("no internet connection",
                                             roomwire::ConnectionErrorReason::InternalError, 503);
    EXPECT_EQ(offline.reason(), roomwire::ConnectionErrorReason::InternalError);
    EXPECT_EQ(offline.statusCode(), 503);
    const roomwire::ConnectException plain("body");
    // A status of 0 stands for "none given", as in an exception built from a message alone.
    EXPECT_EQ(plain.statusCode(), 0);

    EXPECT_EQ(roomwire::toString(roomwire::ConnectionErrorReason::NotAllowed),
              "ConnectionErrorReason.NotAllowed");
    EXPECT_EQ(roomwire::toString(roomwire::ConnectionErrorReason::InternalError),
              "ConnectionErrorReason.InternalError");
    EXPECT_EQ(roomwire::toString(roomwire::ConnectionErrorReason::Timeout),
              "ConnectionErrorReason.Timeout");
}

TEST(AudioEngineExceptionFromTest, MapsKnownCodesAndFillsBlankMessages) {
    struct Case {
        std::string code;
        std::optional<std::string> message;
        std::optional<std::string> text; // none: no exception
    };
    // The message is trimmed first: " denied by user\n" becomes "denied by user", while two
    // spaces, an empty string and no message at all fall back to the default text for the code. An
    // unknown code gives no exception, even with a message.
    const std::vector<Case> cases = {
        {"deviceAccessDenied", "  ",
         "Roomwire Exception: [TrackCreateException] Microphone permission is not granted"},
        {"deviceAccessDenied", std::nullopt,
         "Roomwire Exception: [TrackCreateException] Microphone permission is not granted"},
        {"deviceAccessDenied", " denied by user\n",
         "Roomwire Exception: [TrackCreateException] denied by user"},
        {"audioSessionInvalidCategory", "",
         "Roomwire Exception: [AudioSessionException] Audio session category does not support "
         "recording"},
        {"audioSessionConfigureFailed", std::nullopt,
         "Roomwire Exception: [AudioSessionException] Failed to configure the audio session"},
        {"audioSessionConfigureFailed", "busy", "Roomwire Exception: [AudioSessionException] busy"},
        {"somethingElse", "whatever", std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code + " / " + c.message.value_or("<none>"));
        // The result is an exception_ptr, so null can mean "not an audio engine error" and the
        // caller keeps the original one.
        const auto error =
            roomwire::audioEngineExceptionFrom(kit::PlatformException(c.code, c.message));
        // The null case must leave the loop here, because rethrowing a null exception_ptr is
        // undefined behaviour.
        if (!c.text) {
            EXPECT_EQ(error, nullptr);
            continue;
        }
        ASSERT_NE(error, nullptr);
        // An exception_ptr cannot be inspected directly; rethrowing it is the way to reach its
        // type and text.
        try {
            std::rethrow_exception(error);
        } catch (const roomwire::RoomwireException &e) {
            EXPECT_EQ(e.toString(), *c.text);
        } catch (...) {
            ADD_FAILURE() << "not a RoomwireException";
        }
    }
}

TEST(RedactingAccessTokenTest, HidesOnlyTheTokenValueInPlace) {
    struct Case {
        const char *url;
        const char *expected;
    };
    // Keys are compared after percent-decoding, so access%5Ftoken matches, but the URL keeps its
    // original spelling. Every matching key is redacted, and one without a value gains
    // "=<redacted>". The fragment, the path and keys that merely contain the name stay as they
    // are.
    const std::vector<Case> cases = {
        {"wss://h/rtc?a=1&access_token=S", "wss://h/rtc?a=1&access_token=<redacted>"},
        {"wss://h/rtc?access_token=SECRET&auto_subscribe=1&protocol=16",
         "wss://h/rtc?access_token=<redacted>&auto_subscribe=1&protocol=16"},
        {"wss://h/rtc?a=%20x&access_token=SECRET#access_token=frag",
         "wss://h/rtc?a=%20x&access_token=<redacted>#access_token=frag"},
        {"wss://h/rtc?access%5Ftoken=SECRET", "wss://h/rtc?access%5Ftoken=<redacted>"},
        {"wss://h/rtc?access_token", "wss://h/rtc?access_token=<redacted>"},
        {"wss://h/rtc?access_token=ONE&x=1&access_token=TWO",
         "wss://h/rtc?access_token=<redacted>&x=1&access_token=<redacted>"},
        // Unchanged: no such key, only look-alikes, or no query at all.
        {"wss://h/rtc?a=1&b=access_token", "wss://h/rtc?a=1&b=access_token"},
        {"wss://h/rtc?my_access_token=S&access_tokens=T",
         "wss://h/rtc?my_access_token=S&access_tokens=T"},
        {"wss://h/access_token=S", "wss://h/access_token=S"},
        {"wss://h/rtc#?access_token=S", "wss://h/rtc#?access_token=S"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(roomwire::redactingAccessToken(QString::fromUtf8(c.url)).toStdString(),
                  c.expected);
    }
}

TEST(LoggerTest, FixedAtInfoWithTheNamedLevels) {
    auto &log = roomwire::logger();
    EXPECT_EQ(log.name(), "roomwire");
    EXPECT_EQ(log.level(), Level::INFO);

    struct Case {
        Level level;
        int value;
        const char *name;
        bool produced;
    };
    // INFO is 800, so FINE at 500 is dropped and WARNING at 900 passes. The numbers are checked as
    // well as the names, since the threshold compares by order.
    const std::vector<Case> cases = {
        {Level::FINEST, 300, "FINEST", false},  {Level::FINER, 400, "FINER", false},
        {Level::FINE, 500, "FINE", false},      {Level::INFO, 800, "INFO", true},
        {Level::WARNING, 900, "WARNING", true}, {Level::SEVERE, 1000, "SEVERE", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one case, so its records come from the two log calls below and nothing
        // earlier.
        LogCapture capture;
        int built = 0;
        EXPECT_EQ(static_cast<int>(c.level), c.value);
        EXPECT_EQ(roomwire::levelName(c.level), c.name);
        EXPECT_EQ(log.isLoggable(c.level), c.produced);
        // The overload taking a function builds its text on demand; the counter shows whether that
        // happened, so costly messages can be logged at low levels.
        log.log(c.level, [&built] {
            ++built;
            return std::string("lazy");
        });
        // The second overload takes finished text and an error. The error is rendered separately
        // into errorText and leaves the message unchanged.
        log.log(c.level, std::string("plain"), std::make_exception_ptr(kit::StateError("why")));
        EXPECT_EQ(built, c.produced ? 1 : 0) << "text below the threshold is never built";
        ASSERT_EQ(capture.records.size(), c.produced ? 2u : 0u);
        if (c.produced) {
            EXPECT_EQ(capture.records[0].message, "lazy");
            EXPECT_EQ(capture.records[0].level, c.level);
            EXPECT_EQ(capture.records[0].loggerName, "roomwire");
            // The first call passed no error, so its record must hold a null one and not a
            // leftover.
            EXPECT_EQ(capture.records[0].error, nullptr);
            EXPECT_EQ(capture.records[1].errorText, "Bad state: why");
        }
    }
}

TEST(LoggerTest, AConsumerStopsReceivingOnceItsSubscriptionEnds) {
    std::vector<std::string> got;
    {
        auto first =
            roomwire::logger().onRecord([&got](const auto &r) { got.push_back(r.message); });
        roomwire::logger().info("one");
        // Moving hands the registration over: "two" still arrives, and once, so the moved-from
        // object neither ends it nor keeps a second one.
        auto moved = std::move(first);
        roomwire::logger().info("two");
    }
    // Both subscription objects died with the block above. The consumer holds a reference to got,
    // so ending it on time matters.
    roomwire::logger().info("three");
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
}

// "<name>#<decimal digits>"
bool isIdOf(const std::string &id, const std::string &name) {
    // The size test demands at least one digit: "Named#" is as long as its prefix and fails,
    // though the search for a non-digit in an empty rest would find nothing and pass it.
    const std::string prefix = name + "#";
    return id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0 &&
           id.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

struct IdEvent : virtual roomwire::RoomwireEvent {};
class Named : public roomwire::Disposable {};

TEST(ObjectIdTest, NamesTheDynamicTypeWithoutNamespacesAndAStableNumber) {
    Named named;
    // A reference to the base has a different static type, so an equal id shows that the name
    // comes from the dynamic type.
    const roomwire::Disposable &asBase = named;
    const std::string id = roomwire::objectId(named);
    EXPECT_TRUE(isIdOf(id, "Named")) << id;
    EXPECT_EQ(roomwire::objectId(asBase), id) << "the same object through its base";
    // Asking again must not hand out a new number; log lines about one object would no longer
    // match up.
    EXPECT_EQ(roomwire::objectId(named), id);

    roomwire::EventsEmitter<IdEvent> emitter;
    const std::string emitterId = roomwire::objectId(emitter);
    // Namespaces are dropped inside the template argument too, so the id reads
    // EventsEmitter<IdEvent>.
    EXPECT_TRUE(isIdOf(emitterId, "EventsEmitter<IdEvent>")) << emitterId;
    // An event that does not override toString falls back to its bare type name, without a number.
    EXPECT_EQ(IdEvent().toString(), "IdEvent");
}

} // namespace
