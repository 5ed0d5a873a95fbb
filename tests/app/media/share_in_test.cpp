/*
 * Follows shared content from the platform channel to an opened conversation. The test plays the
 * native side: check() sends "take", keeps an answer that holds text or files as pending, and
 * hands it on once a user is signed in and the home is ready. The hand-on first waits on the fake
 * clock, then asks the picker hook and opens the first chosen target, so a test starts the task,
 * advances the clock and then looks at the result. ShareIn, the messenger and OpenRouter are
 * shared state that the fixture sets and clears around its tests.
 */
#include "app/media/share_in.h"

#include "app/open_router.h"
#include "app/home/home_page.h"
#include "app/navigation.h"
#include "kit/binding.h"
#include "kit/standard_codec.h"
#include "kit/ui/navigator.h"
#include "media_fixtures.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using namespace sarn;
using testing_support::FakeClock;
using testing_support::runTask;

namespace {

// What the picker hook was given, one entry for each time it was asked.
struct Picked {
    QString title;
    QString subtitle;
};

// What the open hook was given: the name of the chosen target and the content handed to it.
struct Opened {
    QString name;
    SharedContent content;
};

// The native side of "sarn/share", played by the test: answers "take" from a queue and counts
// every call.
class ShareInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ShareIn::resetForTest();
        ImService::I().userID = QStringLiteral("me");
        // With the user set above and the navigator member, this opens the way for content, so a
        // test about waiting has to close it again.
        OpenRouter::I().homeReady = true;
        // Stands in for the picker screen: it notes the texts, waits while pickerCloses is set,
        // and otherwise answers at once. The choice is read after the wait, when the picker
        // closes.
        ShareIn::screens().pickConversations =
            [this](QWidget *, QString title,
                   QString subtitle) -> kit::Task<std::vector<ShareTarget>> {
            picked.push_back({title, subtitle});
            if (pickerCloses) {
                auto closed = pickerCloses->future();
                co_await std::move(closed);
            }
            co_return choice;
        };
        ShareIn::screens().openConversation = [this](QWidget *context, const ShareTarget &target,
                                                     SharedContent content) {
            // The conversation has to open on the navigator that is current now, not on one
            // remembered from before the picker.
            EXPECT_EQ(context, navigatorKey().currentState());
            opened.push_back({target.name, content});
        };
    }
    void TearDown() override {
        // The messenger is shared and the handler holds a pointer to this fixture, so leaving it
        // registered would let a later call reach a destroyed object.
        kit::platformMessenger().setPlatformHandler(ShareIn::kChannel, {});
        kit::platformMessenger().setMessageHandler(ShareIn::kChannel, {});
        ShareIn::resetForTest();
        ImService::I().userID.reset();
        OpenRouter::I().homeReady = false;
        // Work still queued runs here, while the members used by the hooks are alive.
        FakeClock::flush();
    }

    void playNativeSide() {
        kit::platformMessenger().setPlatformHandler(
            ShareIn::kChannel, [this](QByteArray message) -> kit::Task<kit::BinaryReply> {
                const kit::MethodCall call = kit::StandardMethodCodec::decodeMethodCall(message);
                calls.push_back(QString::fromStdString(call.method));
                // Stays a default value for other methods and for "take" once the queue is empty,
                // so the reply is still a success but holds no content.
                kit::Value answer;
                if (call.method == "take" && !takes.empty()) {
                    answer = takes.front();
                    takes.erase(takes.begin());
                }
                co_return kit::StandardMethodCodec::encodeSuccessEnvelope(answer);
            });
    }
    int takeCalls() const { return int(std::count(calls.begin(), calls.end(), "take")); }
    // Moves the fake clock in steps, letting resumed work run in between.
    void advance(std::int64_t ms) {
        // Small steps let a timer that is started by resumed work fire within the same call. A
        // length between steps is rounded up: 250 moves the clock by 300.
        for (std::int64_t t = 0; t < ms; t += 100)
            clock.advance(100);
        FakeClock::flush();
    }

    FakeClock clock;
    // Registers itself under navigatorKey(). Resetting the pointer makes currentState() null,
    // which is how tests take the screen tree away.
    std::unique_ptr<kit::Navigator> navigator =
        std::make_unique<kit::Navigator>(nullptr, &navigatorKey());
    // Answers to "take", used up from the front, one for each call.
    std::vector<kit::Value> takes;
    std::vector<QString> calls;
    // Two targets by default, so that a test can show that just the first one is opened.
    std::vector<ShareTarget> choice = {{"Ann", QStringLiteral("u2"), std::nullopt},
                                       {"Team", std::nullopt, QStringLiteral("g1")}};
    // Holds the picker open until completed.
    std::optional<kit::Completer<>> pickerCloses;
    std::vector<Picked> picked;
    std::vector<Opened> opened;
};

TEST_F(ShareInTest, WithoutANativeSideNothingIsSharedAndRetriesEnd) {
    // No handler is registered in this test, so the call finds nobody to answer and still has to
    // finish.
    runTask(ShareIn::check());
    EXPECT_FALSE(ShareIn::pending().has_value());
    runTask(ShareIn::bg(true));
    ShareIn::checkSoon();
    advance(5000);
    EXPECT_FALSE(ShareIn::pending().has_value());
    EXPECT_TRUE(picked.empty());
    EXPECT_EQ(clock.pendingTimers(), 0u) << "the retry timer ended by itself";
}

TEST_F(ShareInTest, CheckSoonLooksAtOnceAndFourTimesMore) {
    playNativeSide();
    ShareIn::checkSoon();
    FakeClock::flush();
    EXPECT_EQ(takeCalls(), 1);
    // Each pair is a step and the count expected after it. The first look is at 0 ms and the
    // others at 600, 1200, 1800 and 2400: at 599 the count is still 1, one millisecond later it is
    // 2, and at 3000 and 6000 it stays at 5.
    const std::pair<std::int64_t, int> steps[] = {{599, 1}, {1, 2},   {600, 3}, {600, 4},
                                                  {600, 5}, {600, 5}, {3000, 5}};
    for (auto [ms, expected] : steps) {
        clock.advance(ms);
        FakeClock::flush();
        EXPECT_EQ(takeCalls(), expected) << "at " << clock.monotonic() << " ms";
    }
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ShareInTest, SharedContentIsPickedWithItsSummary) {
    playNativeSide();
    // The line break becomes a space and the blanks at the end go. The files count as three
    // pictures (.jpg, .PNG, .heic), one video (.mp4) and two others, one of them without an
    // extension.
    takes.push_back(
        {{"text", "line one\nline two  "},
         {"files", {"/s/a.jpg", "/s/b.PNG", "/s/c.heic", "/s/d.mp4", "/s/e.pdf", "/s/f"}}});
    auto check = ShareIn::check();
    FakeClock::flush();
    EXPECT_TRUE(ShareIn::busy());
    EXPECT_TRUE(picked.empty()) << "waits for the app to settle first";
    advance(2700);
    runTask(std::move(check));
    ASSERT_EQ(picked.size(), 1u);
    // The title means "send to"; the subtitle joins the text and the counts of pictures, videos
    // and files.
    EXPECT_EQ(picked[0].title, "发送到");
    EXPECT_EQ(picked[0].subtitle, "line one line two · 3 张图片 · 1 个视频 · 2 个文件");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].name, "Ann") << "the first chosen conversation";
    EXPECT_EQ(opened[0].content.files.size(), 6);
    EXPECT_FALSE(ShareIn::busy());
    EXPECT_FALSE(ShareIn::pending().has_value());
}

TEST_F(ShareInTest, ContentWaitsForTheHomeTheNavigatorAndASignedInUser) {
    playNativeSide();
    takes.push_back({{"text", "hello"}, {"files", nullptr}});
    // Both conditions are closed, so check() stores the content and returns without the wait, and
    // no clock step is needed. They are then opened one at a time to show that signing in alone is
    // not enough.
    OpenRouter::I().homeReady = false;
    ImService::I().userID.reset();
    runTask(ShareIn::check());
    ASSERT_TRUE(ShareIn::pending().has_value());
    EXPECT_EQ(ShareIn::pending()->text, "hello");

    ImService::I().userID = QStringLiteral("me");
    runTask(ShareIn::flush());
    EXPECT_TRUE(ShareIn::pending().has_value()) << "the home has not drawn yet";

    OpenRouter::I().homeReady = true;
    auto flush = ShareIn::flush();
    advance(2700);
    runTask(std::move(flush));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].subtitle, "hello");
}

TEST_F(ShareInTest, AnswersThatHoldNothingAreNotKept) {
    playNativeSide();
    // Blank text, an empty list, nulls and values of the wrong type all count as nothing: the
    // number 5 is not taken as text, nor "x" as a file list.
    const kit::Value answers[] = {
        nullptr,
        kit::Value{{"text", "   \n "}, {"files", kit::Value::array()}},
        kit::Value{{"text", nullptr}, {"files", nullptr}},
        kit::Value("not a map"),
        kit::Value{{"text", 5}, {"files", "x"}},
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.dump());
        takes = {a};
        runTask(ShareIn::check());
        EXPECT_FALSE(ShareIn::pending().has_value());
    }
    EXPECT_TRUE(picked.empty());
}

TEST_F(ShareInTest, NewerShareReplacesPendingAndReadyCallRunsCheck) {
    playNativeSide();
    // Keeps the first content pending, so the second has something to replace.
    OpenRouter::I().homeReady = false;
    takes.push_back({{"text", "first"}});
    takes.push_back({{"text", "second"}});
    // Registers the handler that answers "ready" by running check(). Without it the two messages
    // below would cause no "take".
    ShareIn::init();
    // The native side announces content.
    runTask(kit::platformMessenger().handlePlatformMessage(
        ShareIn::kChannel, kit::StandardMethodCodec::encodeMethodCall({"ready", nullptr})));
    runTask(kit::platformMessenger().handlePlatformMessage(
        ShareIn::kChannel, kit::StandardMethodCodec::encodeMethodCall({"ready", nullptr})));
    EXPECT_EQ(takeCalls(), 2);
    ASSERT_TRUE(ShareIn::pending().has_value());
    EXPECT_EQ(ShareIn::pending()->text, "second");
}

TEST_F(ShareInTest, NavigatorGoneDuringTheWaitDropsTheContent) {
    playNativeSide();
    takes.push_back({{"text", "x"}});
    auto check = ShareIn::check();
    FakeClock::flush();
    ASSERT_TRUE(ShareIn::busy());
    // The root navigator goes (the app shell is rebuilt) while the hand-on waits.
    navigator.reset();
    ASSERT_EQ(navigatorKey().currentState(), nullptr);
    advance(2700);
    runTask(std::move(check));
    EXPECT_TRUE(picked.empty());
    EXPECT_FALSE(ShareIn::busy());
    EXPECT_FALSE(ShareIn::pending().has_value());
}

TEST_F(ShareInTest, APickerClosedWithoutAChoiceOrAScreenTreeGoneOpensNothing) {
    struct Case {
        const char *why;
        std::vector<ShareTarget> choice;
        bool dropNavigatorWhilePicking;
        std::size_t opened;
    };
    const Case cases[] = {
        {"a choice", {{"Bo", QStringLiteral("u3"), std::nullopt}}, false, 1},
        {"closed without a choice", {}, false, 0},
        {"the screen tree went while picking",
         {{"Bo", QStringLiteral("u3"), std::nullopt}},
         true,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        // Made anew for each case, because the last one destroys it.
        navigator = std::make_unique<kit::Navigator>(nullptr, &navigatorKey());
        opened.clear();
        choice = c.choice;
        // A completer can be completed once, so each case gets a fresh one.
        pickerCloses.emplace();
        auto pick = ShareIn::_pick(navigator.get(), SharedContent{QStringLiteral("hi"), {}});
        // Lets _pick() get as far as the open picker. The navigator is dropped after this and
        // before the picker closes, so the choice comes back to a screen tree that is gone.
        FakeClock::flush();
        if (c.dropNavigatorWhilePicking) navigator.reset();
        pickerCloses->complete();
        runTask(std::move(pick));
        ASSERT_EQ(opened.size(), c.opened);
        if (c.opened) {
            EXPECT_EQ(opened[0].content.text, "hi");
        }
    }
}

TEST_F(ShareInTest, WithoutTheHomesPickerTheContentIsDroppedQuietly) {
    // Empties both hooks that SetUp() installed, so there is no picker to ask.
    ShareIn::screens() = {};
    playNativeSide();
    takes.push_back({{"text", "x"}});
    auto check = ShareIn::check();
    advance(2700);
    EXPECT_NO_THROW(runTask(std::move(check)));
    EXPECT_FALSE(ShareIn::busy());
    EXPECT_FALSE(ShareIn::pending().has_value());
}

TEST_F(ShareInTest, TheHomesFirstFrameOpensTheGateAndTakesSharedContent) {
    playNativeSide();
    // The content is already queued when the home appears. Its first frame has to set homeReady
    // and look for content by itself, since the test makes no call to check().
    OpenRouter::I().homeReady = false;
    takes.push_back({{"text", "from before the home"}});
    DesktopHome home;
    home.show();
    FakeClock::flush();
    EXPECT_TRUE(OpenRouter::I().homeReady);
    EXPECT_EQ(takeCalls(), 1);
    advance(2700);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].content.text, "from before the home");
}

TEST(ShareInParts, ImageTestAndSummary) {
    struct ImageCase {
        QString path;
        bool image;
    };
    // The case of the extension does not matter, but the dot does: "jpg" alone is no picture, nor
    // is a file below a folder named "x.png". The type .tiff is not among the known ones.
    const ImageCase images[] = {{"a.jpg", true},   {"a.JPEG", true}, {"a.PNG", true},
                                {"a.gif", true},   {"a.webp", true}, {"a.heic", true},
                                {"a.heif", true},  {"a.bmp", true},  {"a.mp4", false},
                                {"a.tiff", false}, {"jpg", false},   {"/x.png/y", false}};
    for (const ImageCase &c : images) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ShareIn::_isImage(c.path), c.image);
    }
    struct SummaryCase {
        SharedContent content;
        QString summary;
    };
    // Parts that are blank or zero are left out together with their separator: " " with two
    // pictures gives just the picture count, and no content at all gives an empty text.
    const SummaryCase summaries[] = {
        {{QString("  hi  "), {}}, "hi"},
        {{QString("a\nb"), {"x.MOV"}}, "a b · 1 个视频"},
        {{std::nullopt, {"x.mp4", "y.bin"}}, "1 个视频 · 1 个文件"},
        {{QString(" "), {"p.png", "q.jpg"}}, "2 张图片"},
        {{std::nullopt, {}}, ""},
    };
    for (const SummaryCase &c : summaries) {
        SCOPED_TRACE(c.summary.toStdString());
        EXPECT_EQ(ShareIn::_summary(c.content), c.summary);
    }
}

TEST(ShareInParts, CleanOldEmptiesTheShareFolderOfDayOldEntries) {
    FakeClock clock;
    QTemporaryDir dir;
    const QString share = dir.filePath("app/share_in");
    ASSERT_TRUE(QDir().mkpath(share + "/batch1/sub"));
    ASSERT_TRUE(QDir().mkpath(share + "/batch2"));
    // Ages an entry by setting its times, and writes a byte first unless it is a folder. The age
    // counts back from the fake clock, so folders need it too: mkpath() stamps them with real
    // time.
    auto touch = [&](const QString &path, std::int64_t ageMs) {
        if (!QFileInfo(path).isDir()) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        struct timespec times[2];
        // The fake clock gives milliseconds and timespec takes whole seconds. Entry 0 is the
        // access time, entry 1 the modification time.
        times[0].tv_sec = times[1].tv_sec = (clock.now() - ageMs) / 1000;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    };
    const std::int64_t hour = 3600 * 1000;
    // The limit of one day lies between these two: 25 hours is removed, 23 hours stays.
    touch(share + "/old.jpg", 25 * hour);
    touch(share + "/new.jpg", 23 * hour);
    touch(share + "/batch1/sub/f.png", hour);
    // The folder's own age decides: batch1 goes as a whole at 48 hours, although the file inside
    // is one hour old.
    touch(share + "/batch1", 48 * hour);
    touch(share + "/batch2", hour);
    // A file outside any share folder first: the first one that leads to a share folder decides.
    ShareIn::cleanOld({dir.filePath("elsewhere/x.jpg"), share + "/batch2/y.jpg"});
    // Neither path given to cleanOld() exists on disk; the share folder is found from the path
    // alone.
    EXPECT_FALSE(QFile::exists(share + "/old.jpg"));
    EXPECT_TRUE(QFile::exists(share + "/new.jpg"));
    EXPECT_FALSE(QFileInfo::exists(share + "/batch1"));
    EXPECT_TRUE(QFileInfo::exists(share + "/batch2"));

    // Files outside a share folder clean nothing.
    touch(dir.filePath("app/old.txt"), 72 * hour);
    ShareIn::cleanOld({dir.filePath("app/old.txt")});
    EXPECT_TRUE(QFile::exists(dir.filePath("app/old.txt")));
}

} // namespace
