/*
 * Exercises the composer's toggles, panels, paste handling, stickers and voice recording through
 * the page's real widgets, together with the small helpers they rest on. Many widgets are built
 * only at first use, so a lookup by name returns null until the matching toggle has been pressed,
 * and the tests press first and look up afterwards. File dialogs and the microphone are replaced
 * by fakes that must be in place before the action that uses them. Recording time comes from the
 * test clock, so a minute passes at once.
 */
#include "tests/app/chat/composer_fixture.h"

#include "app/chat/composer/composer_strips.h"
#include "app/ui/lazy_icon.h"
#include "app/chat/composer/panel_grid.h"
#include "app/chat/composer/text_edits.h"
#include "app/media/voice_recorder.h"
#include "app/ui/emoji_panel.h"
#include "app/ui/stickers.h"
#include "platform/media/audio_recorder.h"
#include "testing/fake_file_dialogs.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>

using namespace chat_test;

namespace {

// --- Toggles and panels ---------------------------------------------------------------------

TEST_F(ComposerTest, TheTogglesKeepAtMostOnePanelOpen) {
    openWithSnack();
    struct Step {
        // The control to click, followed by the state expected after it; the steps build on each
        // other, so their order matters.
        const char *press; // "voice", "emoji", "more", "list"
        bool voice, emoji, more;
    };
    // Voice mode and the panels are separate states. Entering voice mode closes the emoji panel,
    // yet the panel can be opened again while voice mode stays on, and a click on the list then
    // closes only the panel. Pressing "more" twice shows that a toggle also closes its own panel.
    const Step steps[] = {
        {"more", false, false, true},   {"emoji", false, true, false},
        {"more", false, false, true},   {"more", false, false, false},
        {"emoji", false, true, false},  {"voice", true, false, false},
        {"emoji", true, true, false},   {"list", true, false, false},
        {"voice", false, false, false},
    };
    for (const auto &s : steps) {
        const std::string p = s.press;
        if (p == "voice") press("ChatVoiceToggle");
        if (p == "emoji") press("ChatEmojiToggle");
        if (p == "more") press("ChatMoreToggle");
        if (p == "list") {
            // A scroll area gets its mouse presses through the viewport, so the click goes there.
            QTest::mouseClick(page->list()->viewport(), Qt::LeftButton);
        }
        settle();
        SCOPED_TRACE(p);
        EXPECT_EQ(composer()->voiceMode(), s.voice);
        EXPECT_EQ(composer()->emojiOpen(), s.emoji);
        EXPECT_EQ(composer()->moreOpen(), s.more);
        auto *emoji = page->findChild<sarn::EmojiPanel *>("ChatEmojiPanel");
        // The first step opens the attachments, when no emoji panel exists yet, so null counts as
        // closed.
        EXPECT_EQ(emoji != nullptr && emoji->isVisible(), s.emoji);
        // The grid can be used without a null check only because the first step is "more", which
        // builds it.
        EXPECT_EQ(page->findChild<sarn::PanelGrid *>()->isVisible(), s.more);
        auto *middle = page->findChild<QStackedWidget *>("ChatComposerMiddle");
        EXPECT_EQ(middle->currentWidget() == field(), !s.voice);
    }
    // Focusing the text field closes the attachment panel.
    press("ChatMoreToggle");
    page->activateWindow();
    field()->setFocus();
    // The focus event is also sent by hand, so the check does not depend on the test window really
    // getting the focus.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(field(), &in);
    settle();
    EXPECT_FALSE(composer()->moreOpen());
}

TEST_F(ComposerTest, APanelItemClosesThePanelAndRunsItsAction) {
    testing_support::FakeFileDialogs dialogs;
    openWithSnack();
    press("ChatMoreToggle");
    auto *grid = page->findChild<sarn::PanelGrid *>();
    // The indexes used below need exactly these three items, so the test stops here if the count
    // differs.
    ASSERT_EQ(grid->items().size(), 3u);
    EXPECT_EQ(grid->items()[0]->label(), "相册");
    EXPECT_EQ(grid->items()[1]->label(), "文件");
    EXPECT_EQ(grid->items()[2]->label(), "位置");
    grid->items()[1]->tap();
    settle();
    EXPECT_FALSE(composer()->moreOpen());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_FALSE(dialogs.requests[0].multiple);
    // An empty answer ends the open request with nothing picked, so no file is sent.
    dialogs.answerOpen({});
    // The panel is already closed here; closing only hides the grid, so its items can still be
    // tapped through the same pointer.
    grid->items()[0]->tap();
    settle();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_TRUE(dialogs.requests[1].multiple);
    dialogs.answerOpen({});
    settle();
}

TEST_F(ComposerTest, TheScreenOpensWithoutItsHiddenPartsAndBuildingOneMovesNothing) {
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(1, 3)));
    openPeer();
    for (const char *name : {"ChatConnBanner", "ChatGroupNotice", "ChatEmpty", "ChatBackToLatest",
                             "ChatMultiBar", "ChatDropOverlay", "ChatReplyStrip",
                             "ChatRecordingStrip", "ChatVoiceButton", "ChatSend", "ChatEmojiPanel"})
        EXPECT_EQ(page->findChild<QWidget *>(name), nullptr) << name << " was built at the open";
    EXPECT_EQ(page->findChild<sarn::PanelGrid *>(), nullptr);
    // The voice button is built at the first switch to voice mode; the composer row and the list
    // keep their heights, in that mode and back.
    auto *row = page->findChild<QWidget *>("ChatComposerRow");
    // Both heights are taken in text mode, before the voice button exists, as the measure for the
    // loop below.
    const int rowHeight = row->height();
    const int listHeight = page->list()->height();
    // The first round enters voice mode and builds the button, the second goes back to the text
    // field.
    for (int i = 0; i < 2; ++i) {
        press("ChatVoiceToggle");
        EXPECT_EQ(row->height(), rowHeight) << "voice mode " << composer()->voiceMode();
        EXPECT_EQ(page->list()->height(), listHeight) << "voice mode " << composer()->voiceMode();
    }
    EXPECT_NE(page->findChild<QWidget *>("ChatVoiceButton"), nullptr);
}

TEST(LazyIconTest, PaintsEachSideOnceAtTheDevicePixelsAskedFor) {
    std::vector<int> sides;
    // The painter is given a side in device pixels: 24 at a ratio of 1.0, and 24 × 2.0 = 48 at
    // 2.0. It notes each call, so the list shows how often it really ran.
    const QIcon icon = sarn::lazyIcon([&sides](int side) {
        sides.push_back(side);
        QPixmap pm(side, side);
        pm.fill(Qt::red);
        return pm;
    });
    EXPECT_TRUE(sides.empty()) << "painted before it was drawn";
    const QPixmap one = icon.pixmap(QSize(24, 24), 1.0);
    const QPixmap two = icon.pixmap(QSize(24, 24), 2.0);
    // The same size and ratio again must come from the stored picture, without a third entry in
    // sides.
    icon.pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(one.size(), QSize(24, 24));
    EXPECT_EQ(two.size(), QSize(48, 48));
    // 48 device pixels at a ratio of 2.0 still measure 24 in layout units, so the sharper picture
    // takes no more room.
    EXPECT_EQ(two.deviceIndependentSize(), QSizeF(24, 24));
    const QImage off = icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
    EXPECT_EQ(sides, (std::vector<int>{24, 48})) << "a side is painted once, for every mode";
    EXPECT_NE(off.pixel(12, 12), one.toImage().pixel(12, 12)) << "the disabled look is the style's";
}

TEST(PanelGridTest, ColumnsAndItemWidthFollowTheWidth) {
    const struct {
        // The step from four to six columns lies exactly at 520. Item widths are whole numbers,
        // rounded down: 483 / 4 gives 120, 460 / 6 gives 76 and 264 / 4 gives 66.
        int width, columns, item;
    } cases[] = {{519, 4, (519 - 36) / 4}, {520, 6, (520 - 60) / 6}, {300, 4, (300 - 36) / 4}};
    for (const auto &c : cases) {
        EXPECT_EQ(sarn::PanelGrid::columnsFor(c.width), c.columns) << c.width;
        EXPECT_EQ(sarn::PanelGrid::itemWidthFor(c.width), c.item) << c.width;
    }
}

// --- Emoji editing and paste -----------------------------------------------------------------

TEST(TextEditsTest, InsertAndBackspaceWorkOnWholeCharacters) {
    const QString family = QString::fromUtf8("👨‍👩‍👧"), flag = QString::fromUtf8("🇹🇭"),
                  thumb = QString::fromUtf8("👍🏽");
    struct Case {
        const char *name;
        QString text;
        // Positions count UTF-16 units. The family is three pairs and two joiners, 8 units, so the
        // caret after "a" and the family is at 9. A flag is two pairs, 4 units, and so is the
        // thumb with its skin tone, which puts the caret after "x" and the thumb at 5.
        int selStart, selEnd; // caret when equal
        QString after;
        int caret;
    };
    const Case cases[] = {
        {"family after a letter", "a" + family, 9, 9, "a", 1},
        {"flag", flag + flag, 8, 8, flag, 4},
        {"skin tone in the middle", "x" + thumb + "y", 5, 5, "xy", 1},
        {"selection goes whole", "hello", 1, 4, "ho", 1},
        {"caret at the start", "abc", 0, 0, "abc", 0},
        {"empty", "", 0, 0, "", 0},
    };
    for (const auto &c : cases) {
        QPlainTextEdit edit;
        edit.setPlainText(c.text);
        QTextCursor cur = edit.textCursor();
        cur.setPosition(c.selStart);
        // Keeping the anchor selects from selStart to selEnd; when the two are equal this is a
        // plain caret.
        cur.setPosition(c.selEnd, QTextCursor::KeepAnchor);
        edit.setTextCursor(cur);
        sarn::backspaceGrapheme(&edit);
        EXPECT_EQ(edit.toPlainText(), c.after) << c.name;
        EXPECT_EQ(edit.textCursor().position(), c.caret) << c.name;
    }
    QPlainTextEdit edit;
    edit.setPlainText("ac");
    QTextCursor cur = edit.textCursor();
    cur.setPosition(1);
    edit.setTextCursor(cur);
    sarn::insertText(&edit, family);
    EXPECT_EQ(edit.toPlainText(), "a" + family + "c");
    // The caret ends behind the inserted character: 1 + 8 = 9, just before the "c".
    EXPECT_EQ(edit.textCursor().position(), 1 + family.size());
}

TEST_F(ComposerTest, PastingTextGoesInAtTheCaretAndACopiedFileAsksToBeSent) {
    openWithSnack();
    field()->setPlainText("ab");
    QTextCursor cur = field()->textCursor();
    cur.setPosition(1);
    field()->setTextCursor(cur);
    QGuiApplication::clipboard()->setText("XY");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field()->toPlainText(), "aXYb");

    QTemporaryDir files;
    const QString doc = files.filePath("plan.docx");
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // The clipboard takes ownership of this object in setMimeData, so the test does not delete it.
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(doc)});
    // The data carries both a file and a text, and the file has to win.
    data->setText("should not be pasted");
    QGuiApplication::clipboard()->setMimeData(data);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialogLabel("dialogTitle"), "发送 1 个文件？");
    EXPECT_EQ(dialogLabel("dialogText"), "plan.docx");
    EXPECT_EQ(field()->toPlainText(), "aXYb");
    // Cancelling closes the question before the test ends, so the document is not sent.
    QTest::mouseClick(dialogButton("取消"), Qt::LeftButton);
    settle();
    // The clipboard is shared by the whole process, so it is emptied for the tests that follow.
    QGuiApplication::clipboard()->clear();
}

TEST_F(ComposerTest, AStickerGoesAsAPictureAndOneThatCannotBePreparedSaysSo) {
    answerSends(text("st", "u1", "x"));
    openWithSnack();
    // A sticker confirmed in its preview comes out of the composer.
    Q_EMIT composer()->stickerChosen(sarn::Sticker{"../outside", "x", "x"});
    settle();
    EXPECT_EQ(snackText(), "表情没有发出去，请重试");
    EXPECT_TRUE(page->messages().empty());
    const sarn::Sticker sticker = sarn::stickers().front();
    Q_EMIT composer()->stickerChosen(sticker);
    settle();
    const auto images = argsOf("createImageMessageFromFullPath");
    ASSERT_EQ(images.size(), 1u);
    // The picture is handed over as a file named after the sticker's id.
    EXPECT_TRUE(QString::fromStdString(images[0].value("imagePath", std::string()))
                    .endsWith("sarn-" + sticker.id + ".png"));
    EXPECT_EQ(held(), std::vector<std::string>{"st"});
}

// --- Voice -------------------------------------------------------------------------------------

class VoiceTest : public ComposerTest {
protected:
    void openWithMic(bool permission = true) {
        openWithSnack();
        auto mic = std::make_unique<FakeMic>();
        mic->permission = permission;
        // The permission is set before the microphone is moved into the recorder, and the recorder
        // is in place before the first tap. The toggle below is a switch, so the composer has to
        // be in text mode at this point.
        composer()->setRecorder(std::make_unique<sarn::VoiceRecorder>(std::move(mic)));
        press("ChatVoiceToggle");
    }
    // A tap on the voice button: starts a recording, or ends and sends it.
    void tapVoice() {
        QTest::mouseClick(button("ChatVoiceButton"), Qt::LeftButton);
        settle();
    }
    std::vector<std::int64_t> durationsSent() {
        std::vector<std::int64_t> out;
        // A request without a duration shows up as -1, so it cannot pass for a real length.
        for (const auto &a : argsOf("createSoundMessageFromFullPath"))
            out.push_back(a.value("duration", std::int64_t(-1)));
        return out;
    }
};

TEST_F(VoiceTest, ARecordingLeftRunningIsSentAfterSixtySeconds) {
    answerSends(text("v", "u1", "x"));
    openWithMic();
    auto *voice = button("ChatVoiceButton");
    EXPECT_EQ(voice->text(), "点击开始录音");
    tapVoice();
    ASSERT_TRUE(composer()->recording());
    EXPECT_EQ(voice->text(), "点击发送");
    auto *strip = page->findChild<sarn::RecordingStrip *>();
    EXPECT_TRUE(strip->isVisible());
    clock.advance(3000);
    settle();
    EXPECT_EQ(strip->text(), "录音中 3″，再点一下发送");
    // 3 s and 57 s make the full sixty. There is no second tap, so the clock alone ends the
    // recording and sends it.
    clock.advance(57'000);
    settle();
    EXPECT_FALSE(composer()->recording());
    // The request carries the length in whole seconds, 60 for 60,000 ms on the clock.
    EXPECT_EQ(durationsSent(), std::vector<std::int64_t>{60});
    EXPECT_EQ(page->messages().front().clientMsgID, std::optional<std::string>("v"));
}

TEST_F(VoiceTest, ShortCancelledAndRefusedRecordingsSendNothing) {
    answerSends(text("v", "u1", "x"));
    openWithMic();
    tapVoice();
    ASSERT_TRUE(composer()->recording());
    // The second tap would normally send, but after 400 ms the recording is dropped instead.
    clock.advance(400);
    tapVoice();
    EXPECT_FALSE(composer()->recording());
    EXPECT_EQ(snackText(), "") << "a too-short recording goes without a word";
    // A dropped recording leaves the recorder ready, so the next tap starts a new one.
    tapVoice();
    ASSERT_TRUE(composer()->recording());
    clock.advance(5000);
    settle();
    QTest::mouseClick(page->findChild<QPushButton *>("ChatRecordingCancel"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(composer()->recording());
    EXPECT_TRUE(durationsSent().empty());

    // This time the microphone refuses permission, so the tap must end in a message and not in a
    // recording.
    openWithMic(false);
    tapVoice();
    EXPECT_FALSE(composer()->recording());
    EXPECT_EQ(snackText(), "需要麦克风权限才能发语音");
}

} // namespace
