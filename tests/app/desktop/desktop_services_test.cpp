#include "tests/app/desktop/notify_fixture.h"

#include "app/desktop/notify_gate.h"

namespace {

using namespace notify_test;
using sarn::DesktopPrefs;
using sarn::notificationIdFor;
using sarn::NotifyPreview;

using DesktopServicesTest = NotifyTest;

TEST_F(DesktopServicesTest, APreviewModeDecidesWhatLeavesTheProcess) {
    attach();
    list({conv("u:u2", 0, "Bob"), conv("g:g7", 0, "Team")});
    const struct {
        NotifyPreview preview;
        bool group;
        const char *title;
        const char *body;
        const char *name; // in the payload
    } cases[] = {
        {NotifyPreview::full, false, "Bob", "see you at 5", "Bob"},
        {NotifyPreview::full, true, "Team", "Bob: see you at 5", "Team"},
        {NotifyPreview::sender, false, "Bob", "发来一条新消息", "Bob"},
        {NotifyPreview::hidden, false, "Sarn Me", "你有一条新消息", ""},
        {NotifyPreview::hidden, true, "Sarn Me", "你有一条新消息", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        DesktopPrefs::I().preview = c.preview;
        center.shows.clear();
        live(text("m" + std::to_string(++n), "u2", "see you at 5", c.group ? "g7" : ""));
        ASSERT_EQ(center.shows.size(), 1u) << n;
        const auto &s = center.shows[0];
        const QString key = c.group ? "g:g7" : "u:u2";
        EXPECT_EQ(s.title, c.title) << n;
        EXPECT_EQ(s.body, c.body) << n;
        EXPECT_EQ(s.id, notificationIdFor(key)) << n;
        EXPECT_EQ(s.payload, sarn::NotifyPayload({key, c.name}).encode()) << n;
        EXPECT_TRUE(s.sound);
        if (c.preview != NotifyPreview::hidden) continue;
        for (const QString &field : {s.title, s.body, s.payload}) {
            for (const char *secret : {"Bob", "Team", "see you"})
                EXPECT_FALSE(field.contains(secret)) << n << " " << field.toStdString();
        }
    }
}

TEST_F(DesktopServicesTest, ALongBodyIsClippedToOneLineOf140Characters) {
    attach();
    std::string body = "first line\n";
    while (body.size() < 200)
        body += "x";
    live(text("m1", "u2", body));
    ASSERT_EQ(center.shows.size(), 1u);
    const QString shown = center.shows[0].body;
    EXPECT_EQ(shown.size(), 141);
    EXPECT_TRUE(shown.startsWith("first line x"));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    EXPECT_EQ(sarn::_clip(QString(140, 'y')), QString(140, 'y'));
    EXPECT_EQ(sarn::_clip("  a\nb  "), "a b");
    // Characters, not UTF-16 units: an emoji at the cut stays whole.
    const QString emojis = QString::fromUtf8("😀").repeated(150);
    EXPECT_EQ(sarn::_clip(emojis), QString::fromUtf8("😀").repeated(140) + QStringLiteral("…"));
}

TEST_F(DesktopServicesTest, AFloodSummaryTellsTheTrueNumberOfFoldedMessages) {
    attach();
    DesktopPrefs::I().notifySound = false;
    for (int s = 0; s <= 4; ++s) {
        live(text("m" + std::to_string(s), "u" + std::to_string(10 + s), "hi"));
        clock.advance(1000);
    }
    ASSERT_EQ(center.shows.size(), 5u);
    live(text("m5", "u20", "hi"));
    ASSERT_EQ(center.shows.size(), 6u);
    const auto summary = center.shows.back();
    EXPECT_EQ(summary.body, "你有 1 条新消息") << "one message was folded, not two";
    EXPECT_EQ(summary.title, "Sarn Me");
    EXPECT_EQ(summary.id, notificationIdFor("summary"));
    EXPECT_EQ(summary.payload, "");
    EXPECT_FALSE(summary.sound);
    clock.advance(3000);
    live(text("m6", "u21", "hi"));
    live(text("m7", "u22", "hi"));
    EXPECT_EQ(center.shows.size(), 6u) << "merged into the next summary";
}

TEST_F(DesktopServicesTest, AnUnreadRiseWithoutALiveMessageIsCaughtUpAfterFourSeconds) {
    list({conv("u:u2", 2, "Bob")});
    attach();
    list({conv("u:u2", 5, "Bob")});
    clock.advance(3999);
    EXPECT_TRUE(center.shows.empty());
    clock.advance(1);
    ASSERT_EQ(center.shows.size(), 1u);
    EXPECT_EQ(center.shows[0].body, "你有 5 条新消息");
    EXPECT_EQ(center.shows[0].title, "Bob");
    EXPECT_EQ(center.shows[0].payload, sarn::NotifyPayload({"u:u2", "Bob"}).encode());
    EXPECT_EQ(svc().shown().at("u:u2"), "catchup");
    list({conv("u:u2", 7, "Bob")});
    clock.advance(5000);
    EXPECT_EQ(center.shows.size(), 1u) << "a toast of the conversation is up already";
}

TEST_F(DesktopServicesTest, NoCatchUpWhenReadWithinTheWaitOrWhenOnlyReactionsCame) {
    list({conv("u:u2", 2, "Bob"), conv("g:g7", 0, "Team")});
    attach();
    list({conv("u:u2", 5, "Bob"), conv("g:g7", 0, "Team")});
    clock.advance(2000);
    list({conv("u:u2", 0, "Bob"), conv("g:g7", 0, "Team")});
    clock.advance(3000);
    EXPECT_TRUE(center.shows.empty()) << "read on another device in time";

    for (int i = 0; i < 3; ++i) {
        auto r = text("r" + std::to_string(i), "u3", "", "g7");
        r.contentType = 114;
        r.ex = R"({"k":"react","e":"👍"})";
        r.quoteElem = chatcore::QuoteElem{};
        r.quoteElem->text = "👍";
        r.quoteElem->quoteMessage = text("orig", "u1", "hello");
        live(r);
    }
    list({conv("u:u2", 0, "Bob"), conv("g:g7", 3, "Team")});
    clock.advance(5000);
    EXPECT_TRUE(center.shows.empty()) << "3 unread minus 3 reactions";
    list({conv("u:u2", 0, "Bob"), conv("g:g7", 4, "Team")});
    clock.advance(4000);
    ASSERT_EQ(center.shows.size(), 1u);
    EXPECT_EQ(center.shows[0].body, "你有 1 条新消息");
}

TEST_F(DesktopServicesTest, MutedCheckAndCatchUpReadTheSameEntryOfAKey) {
    // The same conversation listed twice; its first entry is muted while a catch-up waits.
    list({conv("u:u2", 1, "Bob"), conv("u:u2", 1, "Bob")});
    attach();
    list({conv("u:u2", 4, "Bob"), conv("u:u2", 4, "Bob")});
    clock.advance(1000);
    list({conv("u:u2", 4, "Bob", 2), conv("u:u2", 4, "Bob", 0)});
    live(text("m1", "u2", "hi"));
    EXPECT_TRUE(center.shows.empty()) << "muted";
    clock.advance(5000);
    EXPECT_TRUE(center.shows.empty()) << "the catch-up reads the muted entry too";
}

TEST_F(DesktopServicesTest, ReadingOrRevokingWithdrawsTheToast) {
    list({conv("u:u2", 0, "Bob"), conv("u:u3", 0, "Cy")});
    attach();
    live(text("m1", "u2", "hi"));
    live(text("m2", "u3", "yo"));
    list({conv("u:u2", 1, "Bob"), conv("u:u3", 1, "Cy")});
    ASSERT_EQ(center.active.size(), 2u);
    list({conv("u:u2", 0, "Bob"), conv("u:u3", 1, "Cy")});
    FakeClock::flush();
    EXPECT_FALSE(center.active.count(notificationIdFor("u:u2")));
    EXPECT_TRUE(center.active.count(notificationIdFor("u:u3")));
    sarn::ImService::I().revoked().add("m2");
    FakeClock::flush();
    EXPECT_TRUE(center.active.empty());
    EXPECT_TRUE(svc().shown().empty());
}

TEST_F(DesktopServicesTest, TheUnreadTotalGoesToTrayAndTaskbarOnlyWhenItChanges) {
    attach();
    EXPECT_EQ(badges, std::vector<std::int64_t>{0}) << "the first pass sends 0";
    EXPECT_EQ(sarn::WindowService::I().trayUnread(), 0);
    list({conv("u:u2", 2), conv("g:g7", 3)});
    list({conv("u:u2", 2), conv("g:g7", 3)});
    EXPECT_EQ(badges, (std::vector<std::int64_t>{0, 5}));
    EXPECT_EQ(sarn::WindowService::I().trayUnread(), 5);
    kit::platformMessenger().setPlatformHandler(sarn::kTaskbarChannel, {});
    list({conv("u:u2", 1), conv("g:g7", 3)});
    EXPECT_EQ(sarn::WindowService::I().trayUnread(), 4) << "a missing host side is no failure";
}

TEST_F(DesktopServicesTest, DetachForgetsTheUserAndClearsTheBadge) {
    list({conv("u:u2", 1, "Bob")});
    attach();
    live(text("m1", "u2", "hi"));
    list({conv("u:u2", 3, "Bob")});
    runTask(svc().detach());
    EXPECT_FALSE(svc().attached());
    EXPECT_TRUE(center.active.empty());
    EXPECT_EQ(center.cancels.back(), -1);
    EXPECT_EQ(badges.back(), 0);
    EXPECT_EQ(sarn::WindowService::I().trayUnread(), 0);
    EXPECT_TRUE(svc().shown().empty());
    // Nothing listens any more, and the gate forgot the ids it had seen.
    live(text("m2", "u2", "hi"));
    EXPECT_EQ(center.shows.size(), 1u);
    attach();
    live(text("m1", "u2", "hi again"));
    EXPECT_EQ(center.shows.size(), 2u) << "a fresh memory after the next attach";
}

TEST_F(DesktopServicesTest, AWakeAfterSleepAndANetworkReturnNudgeTheSession) {
    clock.advance(5000 * 3);
    EXPECT_TRUE(wakes.empty());
    // Timers stand still while the machine sleeps; the wall clock does not.
    clock.setWallTime(clock.now() + 10 * 60'000);
    clock.advance(5000);
    ASSERT_EQ(wakes.size(), 1u);
    EXPECT_GT(wakes[0], 10 * 60'000);
    clock.advance(5000);
    EXPECT_EQ(wakes.size(), 1u);

    connectivity.change({platform::ConnectivityKind::none});
    FakeClock::flush();
    EXPECT_EQ(nudges, 0);
    connectivity.change({platform::ConnectivityKind::none, platform::ConnectivityKind::wifi});
    FakeClock::flush();
    EXPECT_EQ(nudges, 1);
}

TEST_F(DesktopServicesTest, AClickBringsTheWindowUpAndOpensItsChat) {
    std::vector<sarn::OpenTarget> opened;
    sarn::OpenRouter::I().homeReady = true;
    sarn::OpenRouter::I().opener = [&](const sarn::OpenTarget &t) { opened.push_back(t); };
    attach();
    live(text("m1", "u2", "hi", "g7"));
    live(text("m2", "u3", "hi"));
    ASSERT_TRUE(center.click(notificationIdFor("g:g7")));
    ASSERT_TRUE(center.click(notificationIdFor("u:u3")));
    svc()._onTap(sarn::NotifyPayload({"g:g8", ""}).encode());
    svc()._onTap("not a payload");
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].groupID, "g7");
    EXPECT_EQ(opened[0].userID, std::nullopt);
    EXPECT_EQ(opened[0].name, "群聊") << "no listed group name";
    EXPECT_EQ(opened[1].userID, "u3");
    EXPECT_EQ(opened[1].name, "u3") << "the sender's nickname";
    EXPECT_EQ(opened[2].name, "群聊");
    sarn::OpenRouter::I().opener = nullptr;
}

TEST_F(DesktopServicesTest, TheIncomingCallToastFollowsTheWindowAndThePreview) {
    runTask(svc().onIncomingCall("Bob", true));
    ASSERT_EQ(center.shows.size(), 1u);
    EXPECT_EQ(center.shows[0].id, 159487018);
    EXPECT_EQ(center.shows[0].title, "Bob");
    EXPECT_EQ(center.shows[0].body, "视频来电");
    EXPECT_FALSE(sarn::NotifyPayload::decode(center.shows[0].payload)) << "a click opens no chat";
    runTask(svc().onCallEnded());
    FakeClock::flush();
    EXPECT_EQ(center.cancels.back(), 159487018);

    DesktopPrefs::I().preview = NotifyPreview::hidden;
    runTask(svc().onIncomingCall("Bob", false));
    ASSERT_EQ(center.shows.size(), 2u);
    EXPECT_EQ(center.shows[1].title, "Sarn Me");
    EXPECT_EQ(center.shows[1].body, "语音来电");
    EXPECT_FALSE(center.shows[1].payload.contains("Bob"));

    sarn::WindowService::I().active.setValue(true);
    runTask(svc().onIncomingCall("Bob", false));
    EXPECT_EQ(center.shows.size(), 2u) << "the window is in front";
}

TEST(DesktopServicesStart, ALaunchByAClickWaitsForTheHomeAndAFailedCentreStillCounts) {
    sarn::Services::I().dropAll();
    FakeClock clock;
    testing_support::FakePrefs prefs;
    prefs.install();
    testing_support::FakeConnectivity connectivity;
    {
        FakeToastCenter center;
        center.launchPayload = sarn::NotifyPayload({"g:g7", "Team"}).encode();
        runTask(sarn::DesktopServices::I().init());
        EXPECT_EQ(sarn::DesktopServices::I().permission(), sarn::NotifyPermission::granted);
        EXPECT_TRUE(sarn::DesktopServices::I().notificationsAvailable());
        ASSERT_TRUE(sarn::OpenRouter::I().pending);
        EXPECT_EQ(sarn::OpenRouter::I().pending->groupID, "g7");
        EXPECT_EQ(sarn::OpenRouter::I().pending->name, "Team");
        EXPECT_EQ(center.inits.at(0).appUserModelId, "VORNTEL.SarnMe.Desktop");
        runTask(sarn::DesktopServices::I().init());
        EXPECT_EQ(center.instances(), 1) << "init runs once";
    }
    sarn::Services::I().dropAll();
    {
        FakeToastCenter center;
        center.failInit = true;
        runTask(sarn::DesktopServices::I().init());
        EXPECT_TRUE(sarn::DesktopServices::I().initialised());
        EXPECT_FALSE(sarn::DesktopServices::I().notificationsAvailable()) << "nothing to offer";
        EXPECT_EQ(sarn::DesktopServices::I().permission(), sarn::NotifyPermission::unknown);
    }
    sarn::Services::I().dropAll();
}

} // namespace
