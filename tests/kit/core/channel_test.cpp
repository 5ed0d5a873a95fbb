/*
 * Sends method calls through a channel and checks that results and errors come back as the caller
 * should see them. A call leaves through the platform messenger, whose handler passes the encoded
 * bytes to the app-side messenger; the coroutine registered there answers, and its encoded reply
 * travels back the same way. Both messengers are joined only by the name "c", and runTask drives
 * each call to its end. A messenger with no handler covers the unanswered case.
 */
#include "kit/method_channel.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

// The method name picks the outcome; other names echo the call, so the test can see that both name
// and arguments arrived.
kit::Task<kit::Value> echoOrFail(kit::MethodCall call) {
    if (call.method == "fail") throw kit::PlatformException("E1", "failed", {{"why", 1}});
    if (call.method == "missing") throw kit::MissingPluginException("nope");
    if (call.method == "crash") throw std::runtime_error("oops");
    co_return kit::Value{{"method", call.method}, {"args", call.arguments}};
}

// A platform side that answers with the app-side handler of another messenger: what the
// engine does when a plugin answers a channel.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        platform.setPlatformHandler(
            "c", [this](QByteArray m) { return appSide.handlePlatformMessage("c", std::move(m)); });
        // This channel object is a temporary, so the handler must stay registered with appSide
        // after the object is gone.
        kit::MethodChannel("c", &appSide).setMethodCallHandler(echoOrFail);
    }
    kit::DefaultBinaryMessenger platform;
    kit::DefaultBinaryMessenger appSide;
    kit::MethodChannel channel{"c", &platform};
};

TEST_F(Loopback, ResultsAndErrorsCrossTheChannel) {
    EXPECT_EQ(runTask(channel.invokeMethod("hi", {1, "a"})),
              (kit::Value{{"method", "hi"}, {"args", {1, "a"}}}));
    try {
        runTask(channel.invokeMethod("fail"));
        ADD_FAILURE();
    } catch (const kit::PlatformException &e) {
        EXPECT_EQ(e.code(), "E1");
        EXPECT_EQ(e.platformMessage(), "failed");
        EXPECT_EQ(e.details(), (kit::Value{{"why", 1}}));
    }
    // A plain std::runtime_error has no code of its own, so it arrives as a PlatformException with
    // the code "error" and its what() text as the message.
    try {
        runTask(channel.invokeMethod("crash"));
        ADD_FAILURE();
    } catch (const kit::PlatformException &e) {
        EXPECT_EQ(e.code(), "error");
        EXPECT_EQ(e.platformMessage(), "oops");
    }
    EXPECT_THROW(runTask(channel.invokeMethod("missing")), kit::MissingPluginException);
}

TEST(MethodChannelTest, ChannelWithoutHandlerGetsAnEmptyReply) {
    kit::DefaultBinaryMessenger m;
    EXPECT_FALSE(runTask(m.send("nobody", QByteArray("x"))).has_value());
    try {
        // The empty optional seen above is what invokeMethod turns into MissingPluginException,
        // naming method and channel.
        runTask(kit::MethodChannel("nobody", &m).invokeMethod("x"));
        ADD_FAILURE();
    } catch (const kit::MissingPluginException &e) {
        EXPECT_EQ(e.toString(),
                  "MissingPluginException(No implementation found for method x on channel nobody)");
    }
}

} // namespace
