/*
 * Drives the bridge between the method channel and the IM core library from end to end, with a
 * fake library loaded from disk. A test scripts the fake's answers, sends calls through the
 * channel, then reads back what the fake recorded: ids, methods, arguments and payloads not yet
 * freed. Bridge and binding are shared by the whole process and find the library through
 * SARN_IMCORE_LIB, so the fixture sets that variable before it resets them. Answers and events
 * take effect on the event loop, which is why tests flush the fake clock before they check what
 * arrived.
 */
#include "app/desktop/desktop_binding.h"
#include "app/desktop/imcore_ffi.h"
#include "kit/method_channel.h"
#include "testing/fake_clock.h"
#include "testing/fake_imcore_control.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::FakeImCore;
using testing_support::runTask;

namespace {

// Numbers the library copies. A loader that still has a path mapped may hand back the same image
// with its old globals, so no two tests share a path.
int g_copy = 0;

// Every test loads its own copy of the fake library, so each starts with fresh library state and
// a fresh bridge.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the name is fixed here; the file itself appears when a test calls placeLibrary().
        libPath = dir.filePath(QString("libsarn_imcore_%1.so").arg(++g_copy)).toStdString();
        setenv("SARN_IMCORE_LIB", libPath.c_str(), 1);
        // The variable is set first, so whenever the bridge looks up its path it finds this test's
        // copy.
        sarn::ImCoreBridge::resetForTest();
        kit::Binding::resetForTest();
        sarn::SarnDesktopBinding::ensureInitialized();
    }
    void TearDown() override {
        // Lets queued work run out while the bridge and binding it may refer to still exist.
        testing_support::FakeClock::flush();
        kit::Binding::resetForTest();
        sarn::ImCoreBridge::resetForTest();
        unsetenv("SARN_IMCORE_LIB");
    }

    // A separate step, so that a test can first see a call fail with no file there. QFile::copy
    // does not overwrite, so a second call within one test would fail.
    void placeLibrary() {
        ASSERT_TRUE(QFile::copy(SARN_FAKE_IMCORE, QString::fromStdString(libPath)));
    }
    // Built on first use because it takes the path of a file that exists only after
    // placeLibrary(), which therefore has to come first.
    FakeImCore &fake() {
        if (!_fake) _fake.emplace(libPath);
        return *_fake;
    }
    // Runs the call to its end and lets its exception through. A test that must act while the call
    // is still waiting keeps the task from invokeMethod and runs it later instead.
    kit::Value call(const std::string &method, kit::Value args = nullptr) {
        return runTask(channel.invokeMethod(method, std::move(args)));
    }

    QTemporaryDir dir;
    std::string libPath;
    kit::MethodChannel channel{sarn::kImChannel};

private:
    // Declared after dir, so it is destroyed before the temporary directory is removed.
    std::optional<FakeImCore> _fake;
};

TEST_F(BridgeTest, RequestIdsCountFromOneAndAreNeverReused) {
    placeLibrary();
    fake().script("ok", FakeImCore::sync, 0, "1");
    fake().script("bad", FakeImCore::sync, 1, R"({"code":1,"msg":"no"})");

    call("ok", {{"a", 1}});
    EXPECT_THROW(call("bad"), kit::PlatformException);
    call("ok");
    // An argument the encoder rejects (invalid UTF-8) fails before the library sees it, but
    // still takes an id.
    EXPECT_THROW(call("ok", {{"t", std::string("\xff\xfe")}}), kit::PlatformException);
    call("ok");

    ASSERT_EQ(fake().requestCount(), 4);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(fake().request(i).id);
    // Five calls took ids 1 to 5. Number 4 was the one the encoder rejected, so the library saw 1,
    // 2, 3 and 5.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 5}));
    // The error answer and the rejected call must not leave a waiting entry behind either.
    EXPECT_EQ(sarn::ImCoreBridge::I().pendingCount(), 0u);
}

TEST_F(BridgeTest, RequestCarriesMethodAndJsonArguments) {
    placeLibrary();
    call("getLoginStatus");
    call("login", {{"userID", "u1"}, {"token", "t"}, {"n", 5}});
    ASSERT_EQ(fake().requestCount(), 2);
    EXPECT_EQ(fake().request(0).method, "getLoginStatus");
    // A call without arguments reaches the library as an empty object, not as null.
    EXPECT_EQ(fake().request(0).args, "{}");
    // The comparison is on text, so it also pins the key order: as written by the caller, not
    // sorted.
    EXPECT_EQ(fake().request(1).args, R"({"userID":"u1","token":"t","n":5})");
}

struct AnswerCase {
    const char *name;
    int status;
    const char *payload;
    // For a result: the expected value as JSON. For an error: code and message.
    const char *result;
    const char *code;
    const char *message;
};

// Status 0 becomes a value; the 1 and 7 used here become a PlatformException. Text that is not
// JSON is passed on as a plain string. An error without a usable code gets "-1", and one without a
// msg keeps its whole payload as the message, as {"code":5} shows.
TEST_F(BridgeTest, AnswersBecomeResultsOrPlatformErrors) {
    const AnswerCase cases[] = {
        {"error object", 1, R"({"code":10102,"msg":"x"})", nullptr, "10102", "x"},
        {"numeric text code", 7, R"({"code":"801","msg":"y"})", nullptr, "801", "y"},
        {"error not json", 1, "boom here", nullptr, "-1", "boom here"},
        {"error without msg", 1, R"({"code":5})", nullptr, "5", R"({"code":5})"},
        {"error without code", 1, R"({"msg":"m"})", nullptr, "-1", "m"},
        {"error not an object", 1, "[1,2]", nullptr, "-1", "[1,2]"},
        {"json string result", 0, R"("abc")", R"("abc")", nullptr, nullptr},
        {"non-json result", 0, "abc def", R"("abc def")", nullptr, nullptr},
        {"object result", 0, R"({"b":1,"a":[true,null]})", R"({"b":1,"a":[true,null]})", nullptr,
         nullptr},
        {"record as json text", 0, R"("{\"userID\":\"u\"}")", R"("{\"userID\":\"u\"}")", nullptr,
         nullptr},
    };
    placeLibrary();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        fake().script("m", FakeImCore::sync, c.status, c.payload);
        if (c.result) {
            // Payloads are decoded once only: in the "record as json text" row the result stays a
            // string and does not turn into an object.
            EXPECT_EQ(call("m"), kit::Value::parse(c.result));
        } else {
            try {
                call("m");
                ADD_FAILURE() << "no error";
            } catch (const kit::PlatformException &e) {
                // Codes are compared as text: 10102 sent as a number and "801" sent as a string
                // both arrive as strings.
                EXPECT_EQ(e.code(), c.code);
                EXPECT_EQ(e.platformMessage().value_or("<none>"), c.message);
            }
        }
    }
    EXPECT_EQ(fake().outstandingPayloads(), 0);
}

TEST_F(BridgeTest, SecondAnswerForTheSameIdIsIgnored) {
    placeLibrary();
    // The fake takes this call without answering it, so the test can send the answers by hand.
    fake().script("m", FakeImCore::none, 0, "");
    auto task = channel.invokeMethod("m");
    testing_support::FakeClock::flush();
    EXPECT_EQ(sarn::ImCoreBridge::I().pendingCount(), 1u) << "no deadline: still waiting";
    // The first answer settles id 1. The second finds that id no longer waiting, and the third is
    // for id 99, which was never asked; both are dropped.
    fake().invoke(1, 0, "\"first\"");
    fake().invoke(1, 0, "\"second\"");
    fake().invoke(99, 1, "{}");
    EXPECT_EQ(runTask(std::move(task)), "first");
    testing_support::FakeClock::flush();
    EXPECT_EQ(fake().outstandingPayloads(), 0) << "dropped answers are freed too";
}

TEST_F(BridgeTest, AnswerFromAnotherThreadBeforeCallReturnsCompletesOnTheEventLoop) {
    placeLibrary();
    fake().script("m", FakeImCore::thread, 0, R"({"ok":true})");
    fake().script("d", FakeImCore::deferred, 0, "7");

    // The parameters are taken by value, so they are copied into the coroutine frame and stay
    // valid across the co_await.
    auto onMainThread = [](kit::MethodChannel ch, std::string m) -> kit::Task<bool> {
        auto pending = ch.invokeMethod(m);
        kit::Value v = co_await std::move(pending);
        // The application object lives on the main thread, so equal threads mean the answer was
        // moved to the event loop before the coroutine went on.
        co_return !v.is_null() && QThread::currentThread() == qApp->thread();
    };
    EXPECT_TRUE(runTask(onMainThread(channel, "m")));

    auto later = channel.invokeMethod("d");
    // The answer was held back until now, after invokeMethod has returned; the 1 says that exactly
    // one was waiting.
    EXPECT_EQ(fake().releaseDeferred(), 1);
    EXPECT_EQ(runTask(std::move(later)), 7);
}

TEST_F(BridgeTest, EventsReachTheRegisteredHandler) {
    placeLibrary();
    call("attach"); // the first call attaches the adapter and installs the callback

    // No handler yet: dropped without a trace.
    fake().invoke(0, 2, R"({"method":"OnConnectListener","arguments":{"type":"onConnecting"}})");
    // Flushed before a handler is set, so the event above is settled with nobody listening and
    // cannot turn up in `seen` later.
    testing_support::FakeClock::flush();

    std::vector<std::pair<std::string, kit::Value>> seen;
    channel.setMethodCallHandler([&seen](kit::MethodCall c) -> kit::Task<kit::Value> {
        seen.emplace_back(c.method, c.arguments);
        // The reply comes from an inner coroutine without captures. The handler itself is thus an
        // ordinary function that records at once, and no suspended frame refers to its captures.
        return []() -> kit::Task<kit::Value> { co_return kit::Value(); }();
    });
    // Status 2 marks an event rather than an answer. These three are not JSON, not an object, and
    // an object whose method is not a string; each is dropped without holding up the valid event
    // behind them.
    fake().invoke(0, 2, "not json");
    fake().invoke(0, 2, R"([1,2])");
    fake().invoke(0, 2, R"({"method":5,"arguments":{}})");
    fake().invoke(0, 2, R"({"method":"OnAdvancedMsgListener","arguments":{"type":"x","v":1}})",
                  true);
    testing_support::FakeClock::flush();

    // An ASSERT, because reading seen[0] from an empty vector would be undefined.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "OnAdvancedMsgListener");
    EXPECT_EQ(seen[0].second, (kit::Value{{"type", "x"}, {"v", 1}}));
    EXPECT_EQ(fake().outstandingPayloads(), 0);
}

// An unsigned integer above the signed 64-bit range cannot cross the channel codec; the failure
// used to unwind into the event loop and end the process.
TEST_F(BridgeTest, AnEventTheHandlerCannotTakeIsDroppedAndTheNextStillArrives) {
    placeLibrary();
    call("attach");
    std::vector<kit::Value> seen;
    channel.setMethodCallHandler([&seen](kit::MethodCall c) -> kit::Task<kit::Value> {
        seen.push_back(c.arguments);
        return []() -> kit::Task<kit::Value> { co_return kit::Value(); }();
    });
    // The number is 2^64 - 1. It parses as an unsigned JSON integer but lies above
    // 9223372036854775807, the largest signed 64-bit value.
    fake().invoke(0, 2,
                  R"({"method":"OnAdvancedMsgListener","arguments":{"v":18446744073709551615}})");
    fake().invoke(0, 2, R"({"method":"OnAdvancedMsgListener","arguments":{"v":1}})", true);
    testing_support::FakeClock::flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (kit::Value{{"v", 1}}));
    EXPECT_EQ(fake().outstandingPayloads(), 0);
}

TEST_F(BridgeTest, AfterShutdownLateAnswersAreFreedOnTheirOwnThreadAndNeverHandled) {
    placeLibrary();
    call("attach");
    int handled = 0;
    channel.setMethodCallHandler([&handled](kit::MethodCall) -> kit::Task<kit::Value> {
        ++handled;
        return []() -> kit::Task<kit::Value> { co_return kit::Value(); }();
    });
    sarn::ImCoreBridge::I().shutdown();
    // The core's threads answer after the application stopped taking answers.
    fake().invoke(7, 0, "1", true);
    fake().invoke(0, 2, R"({"method":"OnConnectListener","arguments":{}})", true);
    // Checked before the flush on purpose: if freeing were left to the event loop, both payloads
    // would still be outstanding here.
    EXPECT_EQ(fake().outstandingPayloads(), 0) << "freed before the event loop ran";
    // Gives an event that was queued by mistake its chance to reach the handler, so that the zero
    // below means something.
    testing_support::FakeClock::flush();
    EXPECT_EQ(handled, 0);
}

TEST_F(BridgeTest, MissingLibraryFailsTheCallAndTheNextCallLoadsIt) {
    try {
        call("m");
        ADD_FAILURE() << "no error";
    } catch (const kit::PlatformException &) {
        ADD_FAILURE() << "a load failure is not a platform error";
    } catch (const kit::ArgumentError &e) {
        // The error has to name the path that was tried.
        EXPECT_NE(e.message().find(libPath), std::string::npos);
    }
    EXPECT_FALSE(sarn::ImCoreBridge::I().loaded());

    // The failed load is not remembered: once the file is there, the next call tries again.
    placeLibrary();
    fake().script("m", FakeImCore::sync, 0, "3");
    EXPECT_EQ(call("m"), 3);
    // The call that could not load the library took no id, unlike one whose arguments are
    // rejected.
    EXPECT_EQ(fake().request(0).id, 1);
}

TEST_F(BridgeTest, WrongAbiVersionFailsWithStateErrorUntilItMatches) {
    placeLibrary();
    fake().setAbiVersion(2);
    try {
        call("m");
        ADD_FAILURE() << "no error";
    } catch (const kit::StateError &e) {
        EXPECT_EQ(e.toString(), "Bad state: IM 核心桥版本不匹配：2");
    }
    // The version is checked before any request goes out.
    EXPECT_EQ(fake().requestCount(), 0);
    // The same copy now reports the expected version, so a mismatch is not final.
    fake().setAbiVersion(1);
    EXPECT_NO_THROW(call("m"));
}

TEST_F(BridgeTest, CallWhileNotLoadedFailsWithMinusOne) {
    // Goes to the bridge directly, past the channel whose first call would load the library.
    EXPECT_THROW(runTask(sarn::ImCoreBridge::I().call("m")), kit::StateError);

    sarn::ImCoreChannelAdapter adapter(sarn::ImCoreBridge::I(), [](QByteArray) {});
    auto reply = runTask(adapter.handle(kit::StandardMethodCodec::encodeMethodCall({"m", {}})));
    // The failure must come back as an encoded reply, which decodeEnvelope then throws.
    ASSERT_TRUE(reply.has_value());
    try {
        kit::StandardMethodCodec::decodeEnvelope(*reply);
        ADD_FAILURE() << "no error";
    } catch (const kit::PlatformException &e) {
        // A StateError carries no core code, so "-1" is used and its full text becomes the
        // message.
        EXPECT_EQ(e.code(), "-1");
        EXPECT_EQ(e.platformMessage(), "Bad state: IM 核心桥未加载");
    }
}

TEST_F(BridgeTest, OtherChannelsReachTheDefaultMessengerUntouched) {
    auto &platform = kit::platformMessenger();
    QByteArray received;
    platform.setPlatformHandler("other", [&received](QByteArray m) -> kit::Task<kit::BinaryReply> {
        received = m;
        return []() -> kit::Task<kit::BinaryReply> { co_return QByteArray("\x01\x02", 2); }();
    });
    auto &messenger = kit::Binding::instance().defaultBinaryMessenger();
    // The explicit length keeps the zero byte in the middle, where a C string would end.
    const QByteArray sent("\x07\x00\xff", 3);
    auto reply = runTask(messenger.send("other", sent));
    EXPECT_EQ(received, sent);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, QByteArray("\x01\x02", 2));
    EXPECT_FALSE(runTask(messenger.send("nobody", sent)).has_value());

    messenger.setMessageHandler("other", [](QByteArray) -> kit::Task<kit::BinaryReply> {
        return []() -> kit::Task<kit::BinaryReply> { co_return std::nullopt; }();
    });
    EXPECT_TRUE(platform.hasAppHandler("other"));
    messenger.setMessageHandler(sarn::kImChannel, [](QByteArray) -> kit::Task<kit::BinaryReply> {
        return []() -> kit::Task<kit::BinaryReply> { co_return std::nullopt; }();
    });
    // Handlers set through the binding's messenger are passed on to the platform messenger, as
    // "other" was, except the one for the IM channel, which is held back.
    EXPECT_FALSE(platform.hasAppHandler(sarn::kImChannel));

    // Empty handlers remove the registrations, so "other" does not leak into later tests.
    platform.setPlatformHandler("other", {});
    platform.setMessageHandler("other", {});
    EXPECT_EQ(sarn::ImCoreBridge::I().loaded(), false) << "other channels never load the library";
}

TEST(ImCoreBridgePath, EnvironmentOverridesTheLibraryBesideTheProgram) {
    unsetenv("SARN_IMCORE_LIB");
    const auto beside = sarn::ImCoreBridge::defaultLibPath();
    EXPECT_EQ(beside, QCoreApplication::applicationDirPath().toStdString() + "/libsarn_imcore.so");
    setenv("SARN_IMCORE_LIB", "", 1);
    EXPECT_EQ(sarn::ImCoreBridge::defaultLibPath(), beside) << "empty counts as unset";
    setenv("SARN_IMCORE_LIB", "/opt/x/libcore.so", 1);
    EXPECT_EQ(sarn::ImCoreBridge::defaultLibPath(), "/opt/x/libcore.so");
    setenv("SARN_IMCORE_LIB", "libcore.so", 1);
    EXPECT_EQ(sarn::ImCoreBridge::defaultLibPath(),
              QDir::current().absoluteFilePath("libcore.so").toStdString())
        << "a bare name never goes to the loader's search path";
    // Environment changes outlast a test, and no fixture undoes them here.
    unsetenv("SARN_IMCORE_LIB");
}

// toString() and what() must agree, so code that only uses what() still gets both code and
// message.
TEST(ImCoreBridgeErrorText, HasItsFixedForm) {
    sarn::ImCoreBridgeError e("10102", "x");
    EXPECT_EQ(e.toString(), "ImCoreBridgeError(10102): x");
    EXPECT_STREQ(e.what(), "ImCoreBridgeError(10102): x");
}

} // namespace
