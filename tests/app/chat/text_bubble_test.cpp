// The text bubble in its display modes, its small links and selection, and the translate link
// of a message on the conversation screen against the side server.
#include "tests/app/chat/chat_fixture.h"

#include "app/chat/rows/text_bubble.h"
#include "app/translation/ai_consent.h"
#include "app/translation/trans_prefs.h"
#include "app/ui/link_text.h"
#include "testing/fake_prefs.h"

#include <QTest>

using namespace chat_test;
using sarn::TextBubble;
using sarn::TransMode;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

// Gives "" when the bubble has no small link, so an empty string in the tables below stands for no
// link as well as for a link without text.
QString linkText(TextBubble *b) {
    return b->smallLink() ? b->smallLink()->property("text").toString() : QString();
}

// The cast fails for a label that is not a LinkText, and the result is then "", so a mismatch
// shows up as an ordinary failed comparison and not as a crash.
QString mainText(TextBubble *b) {
    auto *l = qobject_cast<sarn::LinkText *>(b->textLabel());
    return l ? l->plainText() : QString();
}

// "label: body" of the panel, or "".
QString panelOf(TextBubble *b) {
    QWidget *panel = nullptr;
    // A panel that was explicitly hidden does not count. isHidden() is asked instead of
    // isVisible(), so the answer does not depend on whether the bubble's parents are on screen.
    for (auto *p : b->findChildren<QWidget *>("textBubblePanel"))
        if (!p->isHidden()) panel = p;
    if (!panel) return {};
    auto *body = panel->findChild<sarn::LinkText *>("textBubblePanelText");
    return panel->property("label").toString() + ": " + (body ? body->plainText() : QString());
}

// Clicks the link and lets the bubble finish its redraw. Deferred deletions are sent by hand
// because processEvents() alone may leave them queued, and a lookup by object name could then
// still find a widget that has been replaced. The ASSERT leaves just this helper; the calling test
// goes on.
void tapLink(TextBubble *b) {
    ASSERT_NE(b->smallLink(), nullptr);
    QTest::mouseClick(b->smallLink(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class TextBubbleTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs.install();
        sarn::Services::I().dropAll();
    }
    // The bubbles go first, while the services they listen to still exist: a mode switch reaches a
    // live bubble, so none may outlast TransPrefs.
    void TearDown() override {
        bubbles.clear();
        sarn::Services::I().dropAll();
    }
    void mode(TransMode m) { runTask(sarn::TransPrefs::I().set(m)); }
    // The fixture owns the bubble until TearDown. The vector holds pointers, so its growth moves
    // no bubble and the returned address stays good. In the looping tests the bubbles of earlier
    // cases are therefore still alive when the mode changes again.
    TextBubble *make(TextBubble::Fields f) {
        bubbles.push_back(std::make_unique<TextBubble>(std::move(f)));
        bubbles.back()->show();
        return bubbles.back().get();
    }
    // A missing translation means none has arrived yet. The callback counts taps that really ask;
    // a test takes it away to model a message for which nothing may be asked.
    TextBubble::Fields fields(std::optional<QString> translation, QString key = {}) {
        TextBubble::Fields f;
        f.id = QString("m1");
        f.text = "hello";
        f.translation = translation;
        f.stateKey = key;
        f.onTranslate = [this] { ++asks; };
        return f;
    }

    testing_support::FakeClock clock;
    testing_support::FakePrefs prefs;
    std::vector<std::unique_ptr<TextBubble>> bubbles;
    int asks = 0;
};

// The mode picks the main text, and a tap on the toggle opens the other text in the panel. With
// "hello" and "你好" in translated mode, the main text is "你好" and the panel is empty; after one tap
// the panel reads "原文: hello" and the link offers to close it. Without a translation the three
// modes look alike: source text and a translate link.
TEST_F(TextBubbleTest, EachModeShowsItsMainTextPanelAndToggle) {
    struct Case {
        const char *name;
        TransMode mode;
        bool translation;
        bool tapToggle;
        QString main, link, panel;
    };
    const Case cases[] = {
        {"both", TransMode::both, true, false, "hello", "", "译文: 你好"},
        {"translated", TransMode::translated, true, false, "你好", "查看原文", ""},
        {"translated, opened", TransMode::translated, true, true, "你好", "收起原文",
         "原文: hello"},
        {"original", TransMode::original, true, false, "hello", "查看译文", ""},
        {"original, opened", TransMode::original, true, true, "hello", "收起译文", "译文: 你好"},
        {"both, none yet", TransMode::both, false, false, "hello", "翻译", ""},
        {"translated, none yet", TransMode::translated, false, false, "hello", "翻译", ""},
        {"original, none yet", TransMode::original, false, false, "hello", "翻译", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mode(c.mode);
        auto *b = make(fields(c.translation ? std::optional<QString>("你好") : std::nullopt));
        if (c.tapToggle) tapLink(b);
        EXPECT_EQ(mainText(b), c.main);
        EXPECT_EQ(linkText(b), c.link);
        EXPECT_EQ(panelOf(b), c.panel);
    }
}

// The state numbers, as the table uses them, are 0 ready, 1 busy, 2 failed and 3 not translatable.
// A missing callback removes the link in states 0 and 2, where a tap would ask, but not in state
// 1, which still reports work started elsewhere.
TEST_F(TextBubbleTest, TheTranslateLinkFollowsItsState) {
    struct Case {
        const char *name;
        int state;
        bool canAsk;
        QString link;
        bool spinner;
        bool asks;
    };
    const Case cases[] = {
        {"ready", 0, true, "翻译", false, true},
        {"nothing may be asked", 0, false, "", false, false},
        {"busy", 1, true, "翻译中…", true, false},
        {"busy, asked elsewhere", 1, false, "翻译中…", true, false},
        {"failed", 2, true, "翻译失败，点此重试", false, true},
        {"failed, nothing may be asked", 2, false, "", false, false},
        {"cannot be translated", 3, true, "此消息无法翻译", false, false},
    };
    mode(TransMode::original);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = fields(std::nullopt);
        f.transState = c.state;
        if (!c.canAsk) f.onTranslate = nullptr;
        auto *b = make(f);
        EXPECT_EQ(linkText(b), c.link);
        EXPECT_EQ(b->findChild<QWidget *>("textBubbleSpinner") != nullptr, c.spinner);
        // The counter runs on through the cases, so a case is judged by the difference: if it
        // stood at 1 before the tap and is 2 after it, this tap asked once.
        const int before = asks;
        // Two cases have no link at all, and tapLink would fail on them.
        if (b->smallLink()) tapLink(b);
        EXPECT_EQ(asks - before, c.asks ? 1 : 0);
        EXPECT_EQ(b->expanded(), c.asks) << "a translate tap opens what arrives";
    }
}

// The opened state is held under the state key and not in the widget: the second bubble is a new
// object with the same key "m-keep" and comes up already open. Without that, translated mode would
// show "你好" with an empty panel, as in the mode table.
TEST_F(TextBubbleTest, ATranslationAskedForInTranslatedModeKeepsTheSourceOpen) {
    mode(TransMode::translated);
    auto *before = make(fields(std::nullopt, "m-keep"));
    tapLink(before);
    EXPECT_EQ(asks, 1);
    // The row is bound again with the translation that arrived.
    auto *after = make(fields(QString("你好"), "m-keep"));
    EXPECT_EQ(mainText(after), "你好");
    EXPECT_EQ(panelOf(after), "原文: hello");
    EXPECT_EQ(linkText(after), "收起原文");
}

TEST_F(TextBubbleTest, SwitchingTheModeRedrawsALiveBubble) {
    mode(TransMode::both);
    auto *b = make(fields(QString("你好")));
    EXPECT_EQ(panelOf(b), "译文: 你好");
    mode(TransMode::translated);
    // The redraw may be queued by the mode change, so the events run before the bubble is read
    // again.
    QApplication::processEvents();
    EXPECT_EQ(mainText(b), "你好");
    EXPECT_EQ(panelOf(b), "");
    EXPECT_EQ(linkText(b), "查看原文");
}

// A translation and state 3 are both supplied on purpose: with text made up of emoji alone neither
// may have an effect in any of the three modes. The surrounding spaces are dropped before the text
// is shown, so " 😀😀 " becomes "😀😀".
TEST_F(TextBubbleTest, EmojiOnlyShowsLargeWithoutBoxOrTranslation) {
    for (TransMode m : {TransMode::both, TransMode::translated, TransMode::original}) {
        mode(m);
        auto f = fields(QString("笑"));
        f.text = QString::fromUtf8(" 😀😀 ");
        f.transState = 3;
        auto *b = make(f);
        EXPECT_TRUE(b->emojiOnly());
        EXPECT_EQ(b->mainTextString(), QString::fromUtf8("😀😀"));
        EXPECT_EQ(b->textLabel()->font().pixelSize(), 88);
        EXPECT_EQ(b->smallLink(), nullptr);
        EXPECT_EQ(b->translationLabel(), nullptr);
        EXPECT_TRUE(b->findChildren<sarn::LinkText *>().isEmpty());
    }
}

TEST_F(TextBubbleTest, ASelectionIsRecordedWithItsMessage) {
    mode(TransMode::both);
    auto *b = make(fields(QString("你好")));
    auto *text = qobject_cast<sarn::LinkText *>(b->textLabel());
    ASSERT_NE(text, nullptr);
    // The arguments are start and length: from position 1, three characters of "hello" give "ell".
    // Setting the selection from code is not enough for the record; the mouse release that follows
    // is what the test relies on to store it.
    text->setSelection(1, 3);
    QTest::mouseRelease(text, Qt::LeftButton);
    EXPECT_EQ(sarn::_deskSel().clientMsgID, std::optional<std::string>("m1"));
    EXPECT_EQ(sarn::_deskSel().text, "ell");
    // A quote's bubble carries no id.
    auto f = fields(std::nullopt);
    f.id.reset();
    auto *quote = make(f);
    auto *qt = qobject_cast<sarn::LinkText *>(quote->textLabel());
    qt->setSelection(0, 2);
    QTest::mouseRelease(qt, Qt::LeftButton);
    // The id of the earlier selection must be gone, or the quote's text would be credited to
    // message m1.
    EXPECT_FALSE(sarn::_deskSel().clientMsgID);
    EXPECT_EQ(sarn::_deskSel().text, "he");
    qt->setSelection(0, 0);
    QTest::mouseRelease(qt, Qt::LeftButton);
    EXPECT_EQ(sarn::_deskSel().text, "") << "a cleared selection records an empty text";
}

// --- The translate link on the screen, against the side server ------------------------------

class TranslateLinkTest : public ChatPageTest {
protected:
    // Replies are scripted before the code that fetches them runs: consent before load(), the
    // history page before a test opens the conversation. The stored translations are empty, so the
    // message starts with a translate link, and mode "both" shows a translation in the panel
    // without a further tap.
    void SetUp() override {
        ChatPageTest::SetUp();
        svc().lang = "zh";
        side.on("GET", "/v1/me/translation-consent",
                ScriptedReply::json(200, kit::Value{{"version", "1"},
                                                    {"providers", kit::Value::array({"p"})},
                                                    {"decided", true},
                                                    {"accepted", true}}));
        runTask(sarn::AiConsent::I().load());
        runTask(sarn::TransPrefs::I().set(TransMode::both));
        side.on("GET", "/v1/messages/s-f1/translations",
                ScriptedReply::json(200, kit::Value{{"translations", kit::Value::object()}}));
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0,
               pageOf({text("f1", "u2", "good morning everyone")}));
    }
    // Looks the bubble up afresh at each call, since a state change may rebuild the row and leave
    // an old pointer dangling. Bubbles carry the client id "f1", while the rows and the side
    // server use "s-f1" for the same message. Gives null when no visible bubble has the id.
    TextBubble *bubble() {
        for (auto *b : page->findChildren<TextBubble *>())
            if (b->fields().id == std::optional<QString>("f1") && b->isVisible()) return b;
        return nullptr;
    }
    void translateReply(ScriptedReply reply) { side.on("POST", "/v1/translate", reply); }
    int posts() {
        int n = 0;
        for (const auto &r : side.requests())
            n += r.path == "/v1/translate";
        return n;
    }
    static constexpr std::int64_t kSlowMs = 3000;
};

// The delayed replies keep a request in flight until the fake clock moves, which makes the busy
// state observable. One message goes from ready to busy, to failed after a 500, to busy again on
// retry, and ends translated.
TEST_F(TranslateLinkTest, TheLinkWalksBusyFailedAndTranslated) {
    auto slow = [](ScriptedReply r) {
        r.delayMs = kSlowMs;
        return r;
    };
    translateReply(slow(ScriptedReply::json(500, kit::Value{{"error", "down"}})));
    openPeer();
    ASSERT_NE(bubble(), nullptr);
    EXPECT_EQ(linkText(bubble()), "翻译");
    tapLink(bubble());
    settle();
    EXPECT_EQ(linkText(bubble()), "翻译中…");
    EXPECT_EQ(page->rows().transState("s-f1"), 1);
    // The request has to reach the server before the clock is advanced; otherwise the 3000 ms
    // could pass before the reply's delay has begun and the reply would stay pending.
    ASSERT_TRUE(testing_support::runLoopUntil([&] { return posts() == 1; }));
    tapLink(bubble()); // inert while busy
    clock.advance(kSlowMs);
    ASSERT_TRUE(
        testing_support::runLoopUntil([&] { return page->rows().transState("s-f1") != 1; }));
    settle();
    EXPECT_EQ(linkText(bubble()), "翻译失败，点此重试");

    // The new reply replaces the failing one and must be in place before the retry tap sends its
    // request.
    translateReply(slow(
        ScriptedReply::json(200, kit::Value{{"translations", kit::Value{{"zh", "大家早上好"}}}})));
    tapLink(bubble());
    settle();
    EXPECT_EQ(linkText(bubble()), "翻译中…");
    ASSERT_TRUE(testing_support::runLoopUntil([&] { return posts() == 2; }));
    clock.advance(kSlowMs);
    ASSERT_TRUE(testing_support::runLoopUntil(
        [&] { return page->rows().translation("s-f1").has_value(); }));
    settle();
    EXPECT_EQ(panelOf(bubble()), "译文: 大家早上好");
    EXPECT_EQ(linkText(bubble()), "");
    EXPECT_EQ(posts(), 2) << "the tap while busy asked nothing";
}

// A 403 leads to state 3, which offers no retry, whereas the 500 in the test above leads to state
// 2, which does.
TEST_F(TranslateLinkTest, AMessageTheServerWillNotTranslateSaysSo) {
    translateReply(ScriptedReply::json(403, kit::Value{{"error", "refused"}}));
    openPeer();
    tapLink(bubble());
    ASSERT_TRUE(
        testing_support::runLoopUntil([&] { return page->rows().transState("s-f1") == 3; }));
    settle();
    EXPECT_EQ(linkText(bubble()), "此消息无法翻译");
}

} // namespace
