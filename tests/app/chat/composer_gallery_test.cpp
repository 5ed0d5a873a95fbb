// Pictures of the composer's states and of the text bubble's modes, written to the build
// folder's "screenshots" for a look.
#include "tests/app/chat/composer_fixture.h"

#include "app/chat/composer/composer_strips.h"
#include "app/chat/rows/text_bubble.h"
#include "app/media/voice_recorder.h"
#include "app/translation/trans_prefs.h"
#include "app/ui/emoji_panel.h"

#include <QVBoxLayout>

using namespace chat_test;

namespace {

// The states follow one another on a single page, so each one is put away before the next picture
// is taken.
TEST_F(ComposerTest, ComposerStates) {
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(1, 6)));
    openWithSnack();
    auto *bar = page->findChild<QWidget *>("ChatInputBar");
    snapshot("composer_empty");
    const int emptyHeight = bar->height();

    field()->setPlainText("A first line\nand a second one");
    settle();
    EXPECT_GT(bar->height(), emptyHeight) << "the field grows with its lines";
    snapshot("composer_text");

    // The two typed lines are still in the field, so this picture shows the reply strip together
    // with a grown field.
    composer()->startReply(
        text("r", "u2", "Shall we meet at the station at eight tomorrow morning?"));
    settle();
    snapshot("composer_reply");

    // The strip and the text go first, or they would still be there in the recording picture.
    QTest::mouseClick(page->findChild<sarn::ReplyStrip *>()->closeButton(), Qt::LeftButton);
    field()->clear();
    // FakeMic grants permission by default and writes a small file, so the recording starts
    // without a device.
    composer()->setRecorder(std::make_unique<sarn::VoiceRecorder>(std::make_unique<FakeMic>()));
    // Voice mode comes first because the voice button is built at the first switch to it.
    press("ChatVoiceToggle");
    QTest::mouseClick(button("ChatVoiceButton"), Qt::LeftButton);
    settle();
    // Twelve seconds give the strip a running time to show and stay under the sixty at which a
    // recording is sent by itself.
    clock.advance(12'000);
    settle();
    EXPECT_TRUE(page->findChild<QWidget *>("ChatRecordingStrip")->isVisible());
    snapshot("composer_recording");
    // Cancelling ends the recording unsent, and the toggle then brings the text field back for the
    // panel pictures.
    QTest::mouseClick(page->findChild<QPushButton *>("ChatRecordingCancel"), Qt::LeftButton);
    settle();
    press("ChatVoiceToggle");

    press("ChatEmojiToggle");
    EXPECT_TRUE(page->findChild<sarn::EmojiPanel *>("ChatEmojiPanel")->isVisible());
    snapshot("composer_emoji");

    press("ChatMoreToggle");
    snapshot("composer_attachments");
}

TEST_F(ComposerTest, TextBubbleModesAndLinks) {
    const auto draw = [&](sarn::TransMode mode, const QString &name) {
        // The mode is stored before any bubble is built, so all bubbles of one sheet are made
        // under the same mode.
        runTask(sarn::TransPrefs::I().set(mode));
        QWidget sheet;
        sheet.setAutoFillBackground(true);
        sheet.setPalette(QPalette(QColor(0xF5, 0xF7, 0xF6)));
        auto *col = new QVBoxLayout(&sheet);
        // The fields come in by value, so the caller can go on changing its own copy between two
        // calls.
        const auto add = [&](sarn::TextBubble::Fields f, bool expand = false) {
            auto *b = new sarn::TextBubble(std::move(f), &sheet);
            if (expand) b->setExpanded(true);
            b->fitTo(420);
            col->addWidget(b, 0, b->fields().mine ? Qt::AlignRight : Qt::AlignLeft);
        };
        sarn::TextBubble::Fields f;
        f.id = QString("g1");
        // The link is directly followed by a closing bracket, plain here and full-width in the
        // translation, which tests where the link ends.
        f.text = "See https://example.org/guide). It opens without the bracket.";
        f.translation = QString("见 https://example.org/guide）。打开时不带括号。");
        add(f);
        add(f, true);
        f.translation.reset();
        f.onTranslate = [] {};
        for (int state : {0, 1, 2, 3}) {
            f.transState = state;
            f.text = QString("Translate state %1").arg(state);
            add(f);
        }
        sarn::TextBubble::Fields mine;
        mine.mine = true;
        mine.text = "My own text, www.example.org";
        add(mine);
        sarn::TextBubble::Fields emoji;
        emoji.text = QString::fromUtf8("😀😀");
        add(emoji);
        // Wrapped texts are taller at 480 px than their size hints (taken unwrapped) say.
        sheet.resize(480, col->hasHeightForWidth() ? col->totalHeightForWidth(480)
                                                   : sheet.sizeHint().height());
        sheet.show();
        settle();
        const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
        QDir().mkpath(dir);
        const QImage image = sheet.grab().toImage();
        // A failed ASSERT inside the lambda leaves only this draw, and the later modes are still
        // drawn.
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(dir + "/" + name + ".png"));
    };
    draw(sarn::TransMode::both, "text_bubble_both");
    draw(sarn::TransMode::translated, "text_bubble_translated");
    draw(sarn::TransMode::original, "text_bubble_original");
}

} // namespace
