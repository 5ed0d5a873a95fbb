/*
 * Sends key presses and input method events to the composer's text field and checks what goes out
 * and what stays in the field. Each test scripts successful sends and opens the page, and outgoing
 * texts are read back from the core's createTextMessage requests. That log grows for as long as a
 * test runs, so a test with several sends compares counts before and after a press. The send key
 * preference is shared state: the tests set it on the singleton, and the fixture's SetUp puts it
 * back to Enter.
 */
#include "tests/app/chat/composer_fixture.h"

#include <QInputMethodEvent>

using namespace chat_test;

namespace {

using sarn::SendKey;

// One Enter press on a composer holding `before`.
struct EnterCase {
    const char *name;
    SendKey sendKey;
    QString before;
    int key;
    Qt::KeyboardModifiers mods;
    // The text that went out, or none.
    std::optional<std::string> sent;
    // What the field holds afterwards: empty after a send, otherwise the old text, with a line
    // break if the key inserted one.
    QString after;
};

TEST_F(ComposerTest, EnterFollowsTheSendKeyPreference) {
    const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier,
               meta = Qt::MetaModifier, none = Qt::NoModifier;
    // Text is trimmed for sending only: " hi " goes out as "hi", while a field of three blanks
    // sends nothing and keeps its blanks.
    const EnterCase cases[] = {
        {"blank composer", SendKey::enter, "", Qt::Key_Return, none, std::nullopt, ""},
        {"only blanks: no line break either", SendKey::enter, "   ", Qt::Key_Return, none,
         std::nullopt, "   "},
        {"Enter sends trimmed", SendKey::enter, " hi ", Qt::Key_Return, none, "hi", ""},
        {"keypad Enter", SendKey::enter, "pad", Qt::Key_Enter, Qt::KeypadModifier, "pad", ""},
        {"Shift+Enter breaks the line", SendKey::enter, "a", Qt::Key_Return, shift, std::nullopt,
         "a\n"},
        {"Ctrl+Enter breaks the line", SendKey::enter, "a", Qt::Key_Return, ctrl, std::nullopt,
         "a\n"},
        {"Alt+Enter breaks the line", SendKey::enter, "a", Qt::Key_Return, alt, std::nullopt,
         "a\n"},
        {"modEnter: Enter breaks the line", SendKey::modEnter, "b", Qt::Key_Return, none,
         std::nullopt, "b\n"},
        {"modEnter: Ctrl+Enter sends", SendKey::modEnter, "b", Qt::Key_Return, ctrl, "b", ""},
        {"modEnter: Meta+Enter sends", SendKey::modEnter, "c", Qt::Key_Return, meta, "c", ""},
        {"modEnter: Ctrl+Shift+Enter sends", SendKey::modEnter, "d", Qt::Key_Return, ctrl | shift,
         "d", ""},
        {"modEnter: keypad Ctrl+Enter", SendKey::modEnter, "e", Qt::Key_Enter,
         ctrl | Qt::KeypadModifier, "e", ""},
        {"modEnter: blank Ctrl+Enter sends nothing", SendKey::modEnter, " ", Qt::Key_Return, ctrl,
         std::nullopt, " "},
    };
    answerSends(text("sent", "u1", "x"));
    openWithSnack();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The preference changes while the page is open, so the composer has to follow it without
        // being rebuilt.
        sarn::DesktopPrefs::I().sendKey = c.sendKey;
        field()->setPlainText(c.before);
        // setPlainText leaves the caret at the start, where a line break would give "\na" instead
        // of "a\n".
        field()->moveCursor(QTextCursor::End);
        settle();
        const auto before = textsSent().size();
        key(c.key, c.mods);
        const auto texts = textsSent();
        if (c.sent) {
            // Stops here if nothing new went out, since back() needs a non-empty list.
            ASSERT_EQ(texts.size(), before + 1);
            EXPECT_EQ(texts.back(), *c.sent);
        } else {
            EXPECT_EQ(texts.size(), before);
        }
        EXPECT_EQ(field()->toPlainText(), c.after);
    }
}

TEST_F(ComposerTest, EnterWhileAnInputMethodComposesConfirmsTheCompositionOnly) {
    answerSends(text("sent", "u1", "x"));
    openWithSnack();
    for (SendKey sendKey : {SendKey::enter, SendKey::modEnter}) {
        sarn::DesktopPrefs::I().sendKey = sendKey;
        field()->setPlainText("我");
        field()->moveCursor(QTextCursor::End);
        // "ni" is preedit text with nothing committed, so the field is composing while its
        // document still holds only the first character.
        QInputMethodEvent composing("ni", {});
        QApplication::sendEvent(field(), &composing);
        ASSERT_TRUE(field()->composing());
        // Each preference gets the very key that would send under it, so only the running
        // composition can hold the text back.
        key(Qt::Key_Return, sendKey == SendKey::modEnter ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_TRUE(textsSent().empty());
        EXPECT_FALSE(field()->composing());
        EXPECT_EQ(field()->toPlainText(), "我ni");
    }
}

TEST_F(ComposerTest, TheSendButtonShowsOnlyWithTextAndSendsInVoiceModeToo) {
    answerSends(text("sent", "u1", "typed"));
    openWithSnack();
    auto *more = page->findChild<QToolButton *>("ChatMoreToggle");
    EXPECT_EQ(button("ChatSend"), nullptr) << "built with the first text";
    EXPECT_TRUE(more->isVisible());
    QTest::keyClicks(field(), "typed");
    settle();
    auto *send = button("ChatSend");
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->isVisible());
    // The send button and the attachment toggle take turns in one place, depending on whether
    // there is text.
    EXPECT_FALSE(more->isVisible());
    press("ChatVoiceToggle");
    EXPECT_TRUE(composer()->voiceMode());
    EXPECT_TRUE(send->isVisible()) << "the last control follows only the text";
    QTest::mouseClick(send, Qt::LeftButton);
    settle();
    EXPECT_EQ(textsSent(), std::vector<std::string>{"typed"});
    EXPECT_EQ(page->messages().front().clientMsgID, std::optional<std::string>("sent"));
    // After the send the button is hidden but not destroyed, so the pointer taken above still
    // works.
    EXPECT_FALSE(send->isVisible());
}

} // namespace
