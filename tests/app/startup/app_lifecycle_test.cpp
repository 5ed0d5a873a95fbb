// The app shell's reactions to the app leaving and re-entering the foreground, over a signed-in
// (or signed-out) session on the fake IM core library.
#include "app/calls/call_service.h"
#include "app/media/share_in.h"
#include "app/pages/app_shell.h"
#include "app/services.h"
#include "app/stores/drafts.h"
#include "kit/binding.h"
#include "kit/standard_codec.h"
#include "tests/app/session/session_fixture.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using testing_support::FakeClock;
using testing_support::runTask;

namespace {

class AppLifecycleTest : public session_test::SessionTest {
protected:
    // The base fixture goes first, because the services dropped here are used on top of its
    // session. Drafts and share state are process-wide and could carry over from another test.
    void SetUp() override {
        SessionTest::SetUp();
        sarn::Services::I().drop<sarn::Drafts>();
        sarn::ShareIn::resetForTest();
        // The native side of the share channel, counting its "take" calls.
        kit::platformMessenger().setPlatformHandler(
            sarn::ShareIn::kChannel, [this](QByteArray message) -> kit::Task<kit::BinaryReply> {
                // Other methods on the channel get the same answer but are not counted.
                if (kit::StandardMethodCodec::decodeMethodCall(message).method == "take") ++takes;
                // A null result means that nothing was shared, so the app has no content to act
                // on.
                co_return kit::StandardMethodCodec::encodeSuccessEnvelope(kit::Value());
            });
    }
    // Undoes SetUp in reverse. The platform handler captures this, so it must be gone before the
    // fixture is destroyed.
    void TearDown() override {
        kit::platformMessenger().setPlatformHandler(sarn::ShareIn::kChannel, {});
        kit::platformMessenger().setMessageHandler(sarn::ShareIn::kChannel, {});
        sarn::ShareIn::resetForTest();
        sarn::Services::I().drop<sarn::Drafts>();
        SessionTest::TearDown();
    }

    // Counts log entries that begin with "resumed "; rfind from position 0 tests the prefix
    // without searching the rest of the line.
    int resumedCallLines() const {
        const auto &log = sarn::CallService::I().log();
        return int(std::count_if(log.begin(), log.end(),
                                 [](const std::string &l) { return l.rfind("resumed ", 0) == 0; }));
    }

    int takes = 0;
};

TEST_F(AppLifecycleTest, ComingBackHandsTheRealTimeAwayToWake) {
    struct Case {
        std::int64_t awayMs;
        int nudges;
    };
    // The session nudges the core's network after 20 s away.
    const Case cases[] = {{25'000, 1}, {5'000, 0}};
    signIn();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.awayMs);
        sarn::App app([] { return new QWidget(); });
        // The fake core's call counts keep growing within the test, so each case compares against
        // its own starting value.
        const int before = count("networkStatusChanged");
        app.didChangeAppLifecycleState(kit::LifecycleState::paused);
        clock.advance(c.awayMs);
        app.didChangeAppLifecycleState(kit::LifecycleState::resumed);
        FakeClock::flush();
        EXPECT_EQ(count("networkStatusChanged") - before, c.nudges);
    }
}

TEST_F(AppLifecycleTest, ResumeDutiesRunOnlyWhileSignedIn) {
    // Signed in comes first, so the second pass logs out of a session that existed and did its
    // duties.
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        if (signedIn)
            signIn();
        else
            runTask(svc().logout());
        // A minute passes before the counts are taken, so work falling due in that time is not
        // mistaken for a resume duty.
        clock.advance(60'000);
        side.clearRequests();
        takes = 0;
        const int badges = count("getTotalUnreadMsgCount");
        const int callLines = resumedCallLines();

        sarn::App app([] { return new QWidget(); });
        app.didChangeAppLifecycleState(kit::LifecycleState::paused);
        app.didChangeAppLifecycleState(kit::LifecycleState::resumed);
        FakeClock::flush();
        // The announcements request crosses a real socket and needs the event loop to turn. When
        // signed out the condition is true at once, as no request is expected.
        ASSERT_TRUE(testing_support::runLoopUntil(
            [&] { return !signedIn || !side.requestsTo("/v1/announcements").empty(); }));
        const int duties = signedIn ? 1 : 0;
        EXPECT_EQ(count("getTotalUnreadMsgCount") - badges, duties) << "badge sync";
        EXPECT_EQ(resumedCallLines() - callLines, duties) << "call service told";
        EXPECT_EQ(int(side.requestsTo("/v1/announcements").size()), duties) << "announcements";
        EXPECT_EQ(takes, duties) << "shared content looked for at once";
        clock.advance(3'000);
        // One immediate look and four repeats make 5; advancing 3 s covers the whole 2.4 s of
        // repeats.
        EXPECT_EQ(takes, signedIn ? 5 : 0) << "and four times more over 2.4 s";
    }
}

TEST_F(AppLifecycleTest, LeavingTheForegroundWritesPendingDraftsAtOnce) {
    signIn();
    // Loads the stored drafts first, so that a late load cannot interfere with the draft set
    // below.
    runTask(sarn::Drafts::I().ensureLoaded());
    sarn::App app([] { return new QWidget(); });
    for (const auto state : {kit::LifecycleState::paused, kit::LifecycleState::hidden}) {
        SCOPED_TRACE(int(state));
        const std::string text = "draft " + std::to_string(int(state));
        sarn::Drafts::I().set("u:u2", QString::fromStdString(text));
        FakeClock::flush();
        // In the first pass the key is still missing, which shows that the draft is waiting. In
        // the second it exists from the pass before, so there the text check is what proves a new
        // write.
        ASSERT_EQ(prefs.values.count("drafts.u1"), state == kit::LifecycleState::paused ? 0u : 1u);
        app.didChangeAppLifecycleState(state);
        FakeClock::flush();
        ASSERT_EQ(prefs.values.count("drafts.u1"), 1u) << "written without the 500 ms wait";
        EXPECT_NE(prefs.values["drafts.u1"].dump().find(text), std::string::npos);
        // Returns to the foreground, so the second state is again a departure from it.
        app.didChangeAppLifecycleState(kit::LifecycleState::resumed);
    }
}

} // namespace
