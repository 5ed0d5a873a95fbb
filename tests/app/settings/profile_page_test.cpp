/*
 * Checks the nickname rule and then the profile page, with scripted IM core replies and a scripted
 * file picker, by reading back labels, service state and recorded requests. A change runs from a
 * row tap through a dialog or picker to a setSelfInfo request, and from there into svc() and the
 * page's labels. Replies have to be scripted before the tap that needs them. Waits are used where
 * a result arrives through the event loop.
 */
#include "app/account/profile_page.h"
#include "app/home/me_tab.h"
#include "app/ui/avatar.h"
#include "kit/ui/graphemes.h"
#include "testing/plain_text_check.h"
#include "tests/app/settings/settings_fixture.h"

#include <QClipboard>
#include <QImage>
#include <QProgressBar>

namespace settings_test {
namespace {

// 👨‍👩‍👧 is one user-perceived character of eight UTF-16 code units.
const QString kFamily = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                          "\xF0\x9F\x91\xA7");

QString times(const QString &s, int n) { return s.repeated(n); }

// validateNickname needs no page: it returns the error text, or no value for an acceptable name.
// Emptiness and length are both judged after trimming, so 20 characters with two spaces on each
// side still pass.
TEST(NicknameRule, CountsUserPerceivedCharactersOfTheTrimmedText) {
    struct Case {
        QString text;
        const char *error; // nullptr: valid
    };
    // The limit counts graphemes, not UTF-16 units. Twenty family emoji are 20 * 8 = 160 units and
    // pass, as do twenty pairs of e and a combining accent at 40 units, while a 21st emoji or 字 is
    // refused.
    const Case cases[] = {
        {"", "昵称不能为空"},
        {"    ", "昵称不能为空"},
        {"\t\n", "昵称不能为空"},
        {"  Bob  ", nullptr},
        {times(kFamily, 20), nullptr},
        {times(kFamily, 21), "昵称最多 20 个字"},
        {times("字", 20), nullptr},
        {"  " + times("字", 20) + "  ", nullptr},
        {times("字", 21), "昵称最多 20 个字"},
        {times(QString::fromUtf8("e\xCC\x81"), 20), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto error = sarn::ProfilePage::validateNickname(c.text);
        if (c.error)
            EXPECT_EQ(error, std::optional<QString>(QString::fromUtf8(c.error)));
        else
            EXPECT_FALSE(error) << error->toStdString();
    }
    // Guards the table itself: 160 units against 40 shows that the emoji case could not pass under
    // a plain size() limit.
    EXPECT_GT(times(kFamily, 20).size(), 20 * 2) << "more code units than characters";
}

// The dialog helpers look their widgets up at each call, so they follow whichever overlay is open
// now. A pointer kept from before press() may belong to a dialog that has closed.
class ProfilePageTest : public SettingsTest {
protected:
    sarn::ProfilePage *open() { return show(new sarn::ProfilePage()); }
    QLineEdit *field() const {
        return overlay() ? overlay()->findChild<QLineEdit *>("NicknameField") : nullptr;
    }
    // Empty when no dialog is open as well as when the error label is missing or hidden, so an
    // empty result alone does not prove that the text was accepted.
    QString dialogError() const {
        auto *l = overlay() ? overlay()->findChild<QLabel *>("NicknameError") : nullptr;
        return l && l->isVisibleTo(overlay()) ? l->text() : QString();
    }
    // The profile writes: setSelfInfo requests with a nickname or a picture (the sign-in writes
    // the language alone).
    std::vector<std::string> setSelfInfoArgs() {
        // Rebuilt from requests() in recorded order, so back() is the latest write and the size
        // can be compared before and after a step.
        std::vector<std::string> out;
        for (const auto &r : requests())
            if (r.method == "setSelfInfo" && (r.args.find("\"nickname\"") != std::string::npos ||
                                              r.args.find("\"faceURL\"") != std::string::npos))
                out.push_back(r.args);
        return out;
    }
    // A picture file the picker hands out.
    QString picture() {
        QImage img(64, 40, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString path = dir.filePath("face.png");
        img.save(path);
        return path;
    }
};

TEST_F(ProfilePageTest, RowsShowTheProfileAndFollowImService) {
    auto *page = open();
    EXPECT_EQ(child<QLabel>("appBarTitle")->text(), "个人资料");
    EXPECT_EQ(child<QLabel>("ProfileNickname")->text(), "Ann");
    EXPECT_EQ(child<QLabel>("ProfileId")->text(), "u1");
    auto *avatar = child<sarn::Avatar>("ProfileAvatar");
    EXPECT_EQ(avatar->avatarSize(), sarn::ProfilePage::kAvatarSize);
    EXPECT_EQ(avatar->id(), "u1");
    EXPECT_FALSE(child<QProgressBar>("ProfileProgress")->isVisible());
    shot("profile");

    // The page follows the service's notification. Without a nickname the label falls back to the
    // ID, but the dialog is filled from the nickname itself, so u1 must not appear in the field as
    // if it were a name.
    svc().nickname.clear();
    svc().notifyListeners();
    EXPECT_EQ(child<QLabel>("ProfileNickname")->text(), "u1") << "the ID stands in";
    tap("ProfileNicknameRow");
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->text(), "") << "the dialog opens empty";

    press("取消");
    EXPECT_EQ(overlay(), nullptr);
    tap("ProfileIdRow");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "u1");
    EXPECT_EQ(snack(), "ID 已复制");
    EXPECT_NE(page, nullptr);
}

TEST_F(ProfilePageTest, AMarkupNicknameIsShownAsTyped) {
    auto *page = open();
    for (const QString &t : testing_support::hostileTexts()) {
        SCOPED_TRACE(t.toStdString());
        svc().nickname = t;
        svc().notifyListeners();
        // The count has to be positive, or a page that dropped the text altogether would pass.
        EXPECT_GT(testing_support::expectShownAsTyped(page, {t}), 0) << "not shown at all";
    }
    shot("profile_hostile");
}

TEST_F(ProfilePageTest, TheNicknameDialogSavesOnlyAValidChangedName) {
    answer("setSelfInfo", FakeImCore::sync, 0, "null");
    open();
    struct Case {
        const char *why;
        QString typed;
        const char *error; // shown under the field; the dialog stays
        const char *saved; // the nickname sent, none when nothing is sent
    };
    // Two cases have neither an error nor a saved text: " Ann " trims to the current name and
    // sends nothing, while the emoji are sent as typed. Order matters, as the cases share one page
    // and "unchanged" needs the name to be Ann still, before Bea is saved.
    const Case cases[] = {
        {"blank", "   ", "昵称不能为空", nullptr},
        {"unchanged", " Ann ", nullptr, nullptr},
        {"trimmed", "  Bea  ", nullptr, "Bea"},
        {"twenty emoji", times(kFamily, 20), nullptr, nullptr},
    };
    std::size_t sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        tap("ProfileNicknameRow");
        ASSERT_NE(field(), nullptr);
        EXPECT_EQ(field()->text(), svc().nickname);
        // A widget has keyboard focus only in an active window, which a test run may not get, so
        // focus is required only when the window is active.
        EXPECT_TRUE(field()->hasFocus() || !window.isActiveWindow());
        // As pasted: typed keys cannot carry emoji.
        field()->setText(c.typed);
        press("保存");
        if (c.error) {
            // A refused save leaves the dialog open, so it is cancelled here before the next case
            // taps the row again.
            EXPECT_EQ(dialogError(), QString::fromUtf8(c.error));
            shot("profile_nickname_error");
            press("取消");
            EXPECT_EQ(setSelfInfoArgs().size(), sent);
            continue;
        }
        EXPECT_EQ(overlay(), nullptr);
        const QString expected = c.saved ? QString::fromUtf8(c.saved) : c.typed.trimmed();
        // Reached by the "unchanged" case alone. The empty snack bar also relies on no earlier
        // case having saved a name.
        if (!c.saved && expected == "Ann") {
            EXPECT_EQ(setSelfInfoArgs().size(), sent) << "no call for the same name";
            EXPECT_EQ(snack(), "");
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return setSelfInfoArgs().size() == sent + 1; }));
        ++sent;
        const kit::Value args = kit::Value::parse(setSelfInfoArgs().back());
        EXPECT_EQ(QString::fromStdString(args["nickname"].get<std::string>()), expected);
        ASSERT_TRUE(waitFor([&] { return snack() == "昵称已修改"; }));
        EXPECT_EQ(svc().nickname, expected);
        EXPECT_EQ(child<QLabel>("ProfileNickname")->text(), expected);
        // The next save shows the same message, so this one is hidden or the next wait could
        // succeed on the old text.
        kit::SnackBarHost::of(nav->top())->hideCurrent();
    }
}

TEST_F(ProfilePageTest, TwentyOneCharactersAreRefusedAndTypingStopsAtTwenty) {
    answer("setSelfInfo", FakeImCore::sync, 0, "null");
    // A name from elsewhere may already be longer than the field allows.
    svc().nickname = times(kFamily, 21);
    svc().notifyListeners();
    open();
    tap("ProfileNicknameRow");
    // A name set by the program is not cut to the limit, so the counter can read 21/20 and Save
    // has to refuse it.
    EXPECT_EQ(overlay()->findChild<QLabel *>("NicknameCount")->text(), "21/20");
    press("保存");
    EXPECT_EQ(dialogError(), "昵称最多 20 个字");
    EXPECT_NE(overlay(), nullptr);
    EXPECT_TRUE(setSelfInfoArgs().empty());
    shot("profile_nickname_too_long");

    // Typing is limited separately from Save: of 25 typed letters the first 20 stay and the rest
    // are ignored.
    field()->clear();
    QTest::keyClicks(field(), times("a", 25));
    EXPECT_EQ(field()->text(), times("a", 20));
    EXPECT_EQ(overlay()->findChild<QLabel *>("NicknameCount")->text(), "20/20");
    press("取消");
}

TEST_F(ProfilePageTest, APickedPictureIsUploadedThenSetWhileTheRowsWait) {
    // Deferring the upload reply holds the page in its busy state until releaseDeferred(), so that
    // state can be inspected.
    answer("uploadFile", FakeImCore::deferred, 0,
           session_test::asJsonText(R"({"url":"https://files.example/face.png"})"));
    answer("setSelfInfo", FakeImCore::sync, 0, "null");
    auto *page = open();

    // An empty script stands for a picker closed without a choice. The predicate below is never
    // true, so the full 100 ms pass and a wrong late reaction has time to show.
    dialogs.scriptOpen({});
    tap("ProfileAvatarRow");
    waitFor([] { return false; }, 100);
    EXPECT_FALSE(page->busy()) << "a closed picker changes nothing";
    EXPECT_EQ(snack(), "");

    dialogs.scriptOpen({picture()});
    tap("ProfileAvatarRow");
    ASSERT_TRUE(waitFor([&] { return count("uploadFile") == 1; }));
    EXPECT_TRUE(page->busy());
    EXPECT_TRUE(child<QProgressBar>("ProfileProgress")->isVisibleTo(&window));
    shot("profile_busy");
    tap("ProfileNicknameRow");
    EXPECT_EQ(overlay(), nullptr) << "rows do not react while a change runs";
    EXPECT_TRUE(setSelfInfoArgs().empty()) << "the update waits for the upload";

    // Once released, the upload's url becomes the faceURL of a single setSelfInfo call, and the
    // service and the avatar then take the same value.
    fake->releaseDeferred();
    ASSERT_TRUE(waitFor([&] { return snack() == "头像已更新"; }));
    EXPECT_FALSE(page->busy());
    ASSERT_EQ(setSelfInfoArgs().size(), 1u);
    EXPECT_EQ(kit::Value::parse(setSelfInfoArgs()[0])["faceURL"], "https://files.example/face.png");
    EXPECT_EQ(svc().faceURL, "https://files.example/face.png");
    EXPECT_EQ(child<sarn::Avatar>("ProfileAvatar")->faceURL(), "https://files.example/face.png");
}

TEST_F(ProfilePageTest, AFailedUploadLeavesTheProfileAndSaysWhy) {
    // The upload itself is answered, but the reply has no url, so there is nothing to set and the
    // page must treat it as a failure.
    answer("uploadFile", FakeImCore::sync, 0, session_test::asJsonText(R"({"size":3})"));
    answer("setSelfInfo", FakeImCore::sync, 0, "null");
    auto *page = open();
    dialogs.scriptOpen({picture()});
    tap("ProfileAvatarRow");
    ASSERT_TRUE(waitFor([&] { return snack().startsWith("失败："); }));
    // Longer than the bare prefix means that a reason follows it.
    EXPECT_GT(snack().size(), QString("失败：").size());
    EXPECT_TRUE(setSelfInfoArgs().empty());
    EXPECT_EQ(svc().faceURL, "");
    EXPECT_FALSE(page->busy());
}

TEST_F(ProfilePageTest, TheMeTabHeaderOpensTheProfile) {
    sarn::installScreens();
    auto *me = show(new sarn::MeTab());
    tap(me->findChild<QWidget *>("MeHeader"));
    // The profile has to land on nav, which the fixture made the app's root navigator.
    EXPECT_NE(qobject_cast<sarn::ProfilePage *>(nav->top()), nullptr);
}

} // namespace
} // namespace settings_test
