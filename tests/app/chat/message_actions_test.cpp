// The message context menu: which entries a message gets, where the menu opens, and what the
// entries do (copy, multi-select, delete with its question, revoke, translate).
#include "app/chat/message_menu.h"
#include "app/chat/rows/text_bubble.h"
#include "app/ui/link_text.h"
#include "app/ui/theme.h"
#include "app/translation/ai_consent.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/snack_bar.h"
#include "tests/app/chat/chat_fixture.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace chat_test {
namespace {

using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

// Exercises the message context menu on three levels: the pure placement arithmetic, the entry
// list the page computes for a given message, and the actions run either by name or by real mouse
// events. The fixture opens a chat holding the peer's m2 and the own, newer o1, with the core and
// the side server scripted. Tests pass messages to menuEntries or runMenuAction and then look at
// the clipboard, the recorded requests, the snack bar and the page's state. Translation consent,
// the text selection, the clipboard and the application's theme are shared by the whole process,
// so tests set them before use, and some put them back afterwards.
std::vector<std::string> labelsOf(const std::vector<kit::MenuEntry> &entries) {
    std::vector<std::string> out;
    for (const auto &e : entries)
        out.push_back(e.label.toStdString());
    return out;
}

// Works on its own copy, so one sample message can serve several cases. The text element is
// dropped because the new type is not a plain text; a quote gets its quoteElem from the caller.
chatcore::Message ofType(chatcore::Message m, std::int64_t type) {
    m.contentType = type;
    m.textElem.reset();
    return m;
}

// The expected tops fit one rule: 52 px above the pointer, but no lower than height - inset - 48
// per entry - 24, and no higher than safeTop + 8. For 9 entries in 700 px the lowest top is 700 -
// 432 - 24 = 244, so a pointer at 600 gives 244 instead of 548, while one at 200 gives 148. In a
// 300 px window the lowest top would be -156; the upper bound wins and gives 8.
TEST(MessageMenuPlacement, TheMenuOpensAboveThePointerAndStaysInsideTheWindow) {
    struct Case {
        const char *what;
        int entries, height, y, safeTop, inset;
        int top;
    };
    const Case cases[] = {
        {"9 entries low in a 700 px window: the lowest top", 9, 700, 600, 0, 0, 244},
        {"near the top: 8 px below the safe area", 9, 700, 30, 0, 0, 8},
        {"with a safe area", 9, 700, 30, 24, 0, 32},
        {"room enough: 52 px above the pointer", 9, 700, 200, 0, 0, 148},
        {"at exactly the lowest top", 9, 700, 296, 0, 0, 244},
        {"2 entries low", 2, 700, 690, 0, 0, 580},
        {"a bottom inset lifts the lowest top", 9, 700, 600, 0, 100, 144},
        {"a window shorter than the menu pins it to the top", 9, 300, 250, 0, 0, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sarn::messageMenuTop(c.entries, c.height, c.y, c.safeTop, c.inset), c.top);
    }
}

class MessageActionsTest : public ChatPageTest {
protected:
    void SetUp() override {
        ChatPageTest::SetUp();
        // o1 is the later message, so it is row 0 on screen and m2 is row 1; the row indexes used
        // in the tests depend on this.
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0,
               pageOf({text("m2", "u2", "hello there", 2), text("o1", "u1", "lunch?", 3)}));
        answer("deleteMessageFromLocalAndSvr", FakeImCore::sync, 0, "null");
        answer("getAllConversationList", FakeImCore::sync, 0, asJsonText("[]"));
    }
    void openWithSnacks() {
        openPeer();
        // The page is the parent and deletes the host; the QPointer turns null then, which snack()
        // checks for.
        host = new kit::SnackBarHost(page.get());
    }
    // Also deletes what closed meanwhile (dialogs and sheets go with deleteLater).
    void settleAll() {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    // AiConsent is a single shared object that learns the answer only through load(), so the reply
    // has to be scripted first. Call this before opening the page, in tests where the translate
    // entry matters.
    void consent(bool accepted) {
        side.on("GET", "/v1/me/translation-consent",
                ScriptedReply::json(200, kit::Value{{"version", "1"},
                                                    {"providers", kit::Value::array({"p"})},
                                                    {"decided", true},
                                                    {"accepted", accepted}}));
        runTask(sarn::AiConsent::I().load());
        ASSERT_EQ(sarn::AiConsent::I().enabled(), accepted);
    }
    QString snack() const {
        if (!host || !host->current()) return {};
        auto *t = host->current()->findChild<QLabel *>("snackBarText");
        return t ? t->text() : QString();
    }
    // Throws on an unknown id, so a wrong id ends the test with its name in the message.
    const chatcore::Message &held(const std::string &id) const {
        for (const auto &m : page->messages())
            if (m.clientMsgID == id) return m;
        throw std::runtime_error("not held: " + id);
    }
    // Right-clicks the bubble of the shown row `index` and gives the menu that opened.
    QMenu *rightClick(int index) {
        auto *item = page->list()->item(index);
        if (!item) return nullptr;
        auto *column = item->findChild<QWidget *>("bubbleColumn");
        if (!column) return nullptr;
        QWidget *row = column->parentWidget();
        const QPoint at = column->geometry().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &event);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    // The entries are push buttons inside the menu, not QActions, so QMenu::actions() would not
    // serve here.
    static std::vector<QPushButton *> entriesOf(QMenu *menu) {
        std::vector<QPushButton *> out;
        for (auto *b : menu->findChildren<QPushButton *>("menuEntry"))
            out.push_back(b);
        return out;
    }
    static QPushButton *entry(QMenu *menu, const QString &label) {
        for (auto *b : entriesOf(menu))
            if (b->text() == label) return b;
        return nullptr;
    }
    // Counts over the whole test so far, so a second call of the same method is expected as 2, not
    // 1.
    int count(const std::string &method) {
        int n = 0;
        for (const auto &r : requests())
            n += r.method == method;
        return n;
    }

    QPointer<kit::SnackBarHost> host;
};

TEST_F(MessageActionsTest, AnOwnTextOpensTheMenuOfItsSixEntriesAboveThePointer) {
    openWithSnacks();
    // The 700 px height repeats the first placement case: 9 entries with the pointer at 600 open
    // at 244, and x stays at 100. The check converts through global coordinates because
    // messageMenuAt takes and gives screen positions.
    page->resize(480, 700);
    settleAll();
    EXPECT_EQ(sarn::messageMenuAt(page.get(), page->mapToGlobal(QPoint(100, 600)), 9),
              page->mapToGlobal(QPoint(100, 244)));
    QMenu *menu = rightClick(0);
    ASSERT_TRUE(menu);
    std::vector<std::string> labels;
    std::vector<bool> red;
    for (auto *b : entriesOf(menu)) {
        labels.push_back(b->text().toStdString());
        red.push_back(b->property("destructive").toBool());
        // The 48 px here is the entry height that the placement numbers build on; if one changes,
        // the other has to follow.
        EXPECT_EQ(b->height(), 48);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"复制", "回复", "转发", "多选", "撤回", "删除"}));
    EXPECT_EQ(red, (std::vector<bool>{false, false, false, false, true, true}));
    EXPECT_EQ(page->menuMessageId(), std::optional<std::string>("o1")) << "the row is tinted";
    const QDir dir(QCoreApplication::applicationDirPath() + "/screenshots");
    QDir().mkpath(dir.path());
    EXPECT_TRUE(menu->grab().toImage().save(dir.filePath("message_menu.png")));
    menu->close();
    settleAll();
    EXPECT_FALSE(page->menuMessageId().has_value()) << "closing without a choice clears the tint";
    // The menu offered revoke, and closing it must not run any entry.
    EXPECT_EQ(count("revokeMessage"), 0);
}

TEST_F(MessageActionsTest, AMenuNearTheWindowsRightEdgeStaysOnTheScreen) {
    // The program's style sheet sizes the entries.
    const QString sheet = qApp->styleSheet();
    const QPalette palette = qApp->palette();
    sarn::applyTheme(*qApp);
    openPeer();
    const QRect screen = page->screen()->availableGeometry();
    // The window stands against the screen's right edge; the own message's bubble is at its
    // right, so a menu opened at the pointer would run past both edges.
    page->move(screen.right() + 1 - page->frameGeometry().width(), screen.top());
    settleAll();
    auto *item = page->list()->item(0);
    ASSERT_TRUE(item);
    auto *column = item->findChild<QWidget *>("bubbleColumn");
    ASSERT_TRUE(column);
    QWidget *row = column->parentWidget();
    // Two pixels inside the bubble's right edge: still on the bubble, but as close to the screen's
    // edge as it allows.
    const QPoint at(column->geometry().right() - 2, column->geometry().center().y());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, row->mapToGlobal(at));
    QApplication::sendEvent(row, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // Guards the premise: if the menu fitted to the right of the pointer anyway, the containment
    // check below would pass without proving anything.
    EXPECT_GT(row->mapToGlobal(at).x() + menu->width(), screen.right())
        << "the pointer is not near enough to the edge for the case";
    EXPECT_TRUE(screen.contains(menu->geometry()))
        << "menu " << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->width()
        << "x" << menu->height();
    menu->close();
    settleAll();
    // The style sheet and palette belong to the application object, so they would carry over into
    // the tests that follow.
    qApp->setStyleSheet(sheet);
    qApp->setPalette(palette);
}

// menuEntries judges the message it is given, so these samples need not be in the chat's history.
// Own messages get revoke but neither reactions nor translation; the peer's get the reverse. Each
// variant below changes one thing of a base sample, so a changed list can be put down to that one
// thing.
TEST_F(MessageActionsTest, EntriesFollowWhoSentWhatAndTheConversationState) {
    consent(true);
    openPeer();
    const auto own = text("a1", "u1", "mine");
    const auto peer = text("b1", "u2", "yours");
    auto ownOld = own;
    ownOld.sendTime = 1'700'000'000'000LL; // far past any revoke window a server may keep
    auto ownUnnumbered = own;
    // Only replying is lost without a server id; revoke and delete stay.
    ownUnnumbered.serverMsgID.reset();
    auto pending = own;
    // Nothing but the id differs from `own`, so the id alone leaves this message without a menu.
    pending.clientMsgID = "pending_4";
    auto quote = ofType(peer, 114);
    chatcore::QuoteElem q;
    q.text = "agreed";
    q.quoteMessage = own;
    quote.quoteElem = q;
    auto notice = ofType(peer, 1501);
    auto revokeNotice = ofType(own, 2101);
    struct Case {
        const char *what;
        chatcore::Message message;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"own text", own, {"复制", "回复", "转发", "多选", "撤回", "删除"}},
        {"peer's text with translation on",
         peer,
         {"复制", "回复", "表情回复", "转发", "多选", "翻译", "删除"}},
        {"peer's quote", quote, {"复制", "回复", "表情回复", "转发", "多选", "翻译", "删除"}},
        {"peer's picture",
         ofType(peer, 102),
         {"回复", "表情回复", "转发", "多选", "另存为…", "删除"}},
        {"peer's video",
         ofType(peer, 104),
         {"回复", "表情回复", "转发", "多选", "另存为…", "删除"}},
        {"own file", ofType(own, 105), {"回复", "转发", "多选", "保存文件", "撤回", "删除"}},
        {"a system notice", notice, {"删除"}},
        {"an own revoke notice", revokeNotice, {"删除"}},
        {"own text long ago: no time limit here",
         ownOld,
         {"复制", "回复", "转发", "多选", "撤回", "删除"}},
        {"own text without a server id", ownUnnumbered, {"复制", "转发", "多选", "撤回", "删除"}},
        {"a placeholder", pending, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(labelsOf(page->menuEntries(c.message)), c.labels);
    }
}

TEST_F(MessageActionsTest, StateTakesEntriesAway) {
    consent(false);
    openPeer();
    const auto own = text("a1", "u1", "mine");
    const auto peer = text("b1", "u2", "yours");
    EXPECT_EQ(labelsOf(page->menuEntries(peer)),
              (std::vector<std::string>{"复制", "回复", "表情回复", "转发", "多选", "删除"}))
        << "no translate while translation is off";
    const auto revokedOwn = text("a2", "u1", "mine too");
    // The revoked state is kept by id in the shared service, not in the message, so adding "a2" is
    // enough to change the entries of an otherwise ordinary own text.
    svc().revoked().add("a2");
    settle();
    EXPECT_EQ(labelsOf(page->menuEntries(revokedOwn)), (std::vector<std::string>{"复制", "删除"}))
        << "a revoked message is neither forwarded nor revoked again";
    page->selection().enter(peer);
    EXPECT_EQ(labelsOf(page->menuEntries(peer)),
              (std::vector<std::string>{"复制", "回复", "转发", "多选", "删除"}))
        << "no reactions in multi-select mode";
    page->selection().exit();

    // A screen whose conversation id has not come yet.
    page.reset();
    settle();
    // A deferred answer keeps the page without its conversation id until releaseDeferred, which
    // holds open a state that is otherwise over at once. The old page has to be gone first,
    // because it already knows its id.
    answer("getConversationIDBySessionType", FakeImCore::deferred, 0, R"("si_u1_u2")");
    openPeer();
    ASSERT_FALSE(page->conversationID().has_value());
    EXPECT_EQ(labelsOf(page->menuEntries(own)),
              (std::vector<std::string>{"复制", "回复", "转发", "多选"}))
        << "neither revoke nor delete before the conversation is known";
    // Lets the waiting call finish while the page still exists.
    fake->releaseDeferred();
    settle();
}

// Copy uses the recorded selection only if it is not empty and its recorded id is that of the
// copied message. For m2, "there" selected in m2 is copied as it is, but "lun" selected in o1 is
// ignored and "hello there" is copied.
TEST_F(MessageActionsTest, CopyTakesTheSelectionOfThisMessageElseTheWholeText) {
    openPeer();
    auto quote = ofType(text("q1", "u2", ""), 114);
    chatcore::QuoteElem q;
    q.text = "quoted words";
    quote.quoteElem = q;
    struct Case {
        const char *what;
        std::optional<std::string> selectedIn;
        const char *selection;
        chatcore::Message message;
        const char *copied;
    };
    const std::vector<Case> cases = {
        {"a selection in this message", "m2", "there", held("m2"), "there"},
        {"a selection in another message", "o1", "lun", held("m2"), "hello there"},
        {"an empty selection", "m2", "", held("m2"), "hello there"},
        {"a quote's bubble records no id", std::nullopt, "words", quote, "quoted words"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A marker text, so that a copy that does nothing is not mistaken for one that worked.
        QGuiApplication::clipboard()->setText("before");
        sarn::_deskSel() = {c.selectedIn, QString::fromUtf8(c.selection)};
        page->runMenuAction("copy", c.message);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied));
    }
    // The selection record is global and would otherwise influence the copying of later tests.
    sarn::_deskSel() = {};
}

TEST_F(MessageActionsTest, AMouseSelectionSurvivesAReceiptARevokeAndTheMenuAndIsWhatCopyTakes) {
    openPeer();
    settleAll();
    ASSERT_EQ(shown(), (std::vector<std::string>{"o1", "m2"}));
    // Looks the label up afresh each time, because redrawing the list may replace the row's
    // widgets and leave an earlier pointer dangling.
    const auto textOf = [&](int index) -> sarn::LinkText * {
        auto *item = page->list()->item(index);
        return item ? item->findChild<sarn::LinkText *>("textBubbleText") : nullptr;
    };
    sarn::LinkText *text = textOf(1);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->plainText(), "hello there");
    // Drag from just after "hello " to past the end of the text.
    const QFontMetrics fm(text->font());
    const int y = text->height() / 2;
    // One pixel past the width of "hello " puts the press just inside the "t", so the selection
    // starts at the word. The end point is held to the label's last pixel, since the label may be
    // no wider than its text.
    const QPoint from(fm.horizontalAdvance("hello ") + 1, y);
    const QPoint to(std::min(text->width() - 1, fm.horizontalAdvance("hello there") + 4), y);
    QTest::mousePress(text, Qt::LeftButton, {}, from);
    QTest::mouseMove(text, QPoint((from.x() + to.x()) / 2, y));
    QTest::mouseMove(text, to);
    QTest::mouseRelease(text, Qt::LeftButton, {}, to);
    ASSERT_EQ(text->selectedText(), "there");

    // The own message is read and another one revoked: the list draws its rows anew.
    svc().readReceipts().add({"o1", "s-o1"});
    // This id belongs to no row here, so the revoke changes no message on screen and any loss of
    // the selection comes from the redraw alone.
    svc().revoked().add("elsewhere");
    settleAll();
    ASSERT_TRUE(textOf(1));
    EXPECT_EQ(textOf(1)->selectedText(), "there") << "a receipt cleared the selection";

    QGuiApplication::clipboard()->setText("before");
    QMenu *menu = rightClick(1);
    ASSERT_TRUE(menu);
    settleAll();
    ASSERT_TRUE(textOf(1));
    EXPECT_EQ(textOf(1)->selectedText(), "there") << "opening the menu cleared the selection";
    ASSERT_TRUE(entry(menu, "复制"));
    // Clicks the real entry rather than calling runMenuAction, so the selection also has to
    // survive the press on the menu and its closing.
    QTest::mouseClick(entry(menu, "复制"), Qt::LeftButton);
    settleAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "there");

    // A press in another message's text is the user's click elsewhere: the whole text again.
    sarn::LinkText *other = textOf(0);
    ASSERT_TRUE(other);
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(2, other->height() / 2));
    EXPECT_EQ(textOf(1)->selectedText(), "");
    page->runMenuAction("copy", held("m2"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello there");
    sarn::_deskSel() = {};
}

// The title counts the message the menu was opened on, so multi-select starts at 1 and not at 0.
// It is closed before the reply, which then starts from the normal state.
TEST_F(MessageActionsTest, MultiSelectStartsWithTheMessageAndReplyQuotesIt) {
    openPeer();
    page->runMenuAction("multi", held("m2"));
    EXPECT_TRUE(page->selection().active());
    EXPECT_EQ(page->selection().selected(), (std::set<std::string>{"m2"}));
    EXPECT_EQ(labelText("ChatTitle"), "已选择 1 条");
    QTest::mouseClick(page->findChild<QToolButton *>("ChatMultiClose"), Qt::LeftButton);
    EXPECT_FALSE(page->selection().active());
    page->runMenuAction("reply", held("m2"));
    ASSERT_TRUE(page->composer()->replyTo().has_value());
    EXPECT_EQ(page->composer()->replyTo()->clientMsgID, std::optional<std::string>("m2"));
}

TEST_F(MessageActionsTest, DeletingAsksWithTheCountAndRemovesOnlyAfterYes) {
    openWithSnacks();
    // Gives an empty string if no dialog is up. It takes the first match, so a closed dialog has
    // to be deleted before the next one is read; settleAll sees to that.
    const auto dialogText = [&]() -> QString {
        auto *l = page->findChild<QLabel *>("dialogText");
        return l ? l->text() : QString();
    };
    const auto press = [&](const QString &label) {
        // Both the label and the visibility are checked, so a hidden button of the same name is
        // passed over. The loop stops at the first click, because the click may close the dialog
        // that the remaining buttons belong to. If no button matches, nothing is pressed.
        for (auto *b : page->findChildren<QPushButton *>("dialogButton"))
            if (b->text() == label && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                break;
            }
        settleAll();
    };
    // One message from the menu; "取消" leaves it.
    page->runMenuAction("delete", held("m2"));
    settleAll();
    EXPECT_EQ(dialogText(), "删除这条消息？只删除你这边，对方不受影响。");
    press("取消");
    EXPECT_EQ(count("deleteMessageFromLocalAndSvr"), 0);
    EXPECT_EQ(page->messages().size(), 2u);

    // Two selected ones; "删除" goes on.
    page->selection().enter(held("m2"));
    page->selection().toggle(held("o1"));
    QTest::mouseClick(button("ChatDeleteSelected"), Qt::LeftButton);
    settleAll();
    EXPECT_EQ(dialogText(), "删除选中的 2 条消息？只删除你这边，对方不受影响。");
    press("删除");
    // The core is asked once per message, so two selected messages make two requests. The
    // cancelled question before added none.
    EXPECT_EQ(count("deleteMessageFromLocalAndSvr"), 2);
    EXPECT_TRUE(page->messages().empty());
    EXPECT_FALSE(page->selection().active());
    EXPECT_TRUE(page->selection().selected().empty());
}

// Revoke has no question: the request is there without any button being pressed. A refusal leaves
// the message unrevoked and shows the reason after the prefix.
TEST_F(MessageActionsTest, RevokeAsksTheCoreAtOnceAndSaysWhenItFails) {
    answer("revokeMessage", FakeImCore::sync, 1, R"({"code":1501,"msg":"too late"})");
    openWithSnacks();
    page->runMenuAction("revoke", held("o1"));
    settleAll();
    ASSERT_EQ(count("revokeMessage"), 1);
    EXPECT_TRUE(snack().startsWith("撤回失败：")) << snack().toStdString();
    EXPECT_FALSE(page->isRevoked("o1"));

    answer("revokeMessage", FakeImCore::sync, 0, "null");
    // The failure bar from the first try would otherwise still be up, and the last check, which
    // expects no bar, would read its text.
    host->hideCurrent();
    page->runMenuAction("revoke", held("o1"));
    settleAll();
    EXPECT_EQ(count("revokeMessage"), 2);
    EXPECT_TRUE(page->isRevoked("o1")) << "through the revoke stream";
    EXPECT_TRUE(snack().isEmpty()) << snack().toStdString();
}

TEST_F(MessageActionsTest, TranslatingAMessageWithoutServerIdAsksNothingAndSaysItCannotYet) {
    consent(true);
    side.on("GET", "/v1/messages/s-m2/translations",
            ScriptedReply::json(200, kit::Value{{"translations", {{"en", "Hi"}}}}));
    openPeer();
    auto unnumbered = held("m2");
    unnumbered.clientMsgID = "m9";
    unnumbered.serverMsgID.reset();
    page->runMenuAction("translate", unnumbered);
    settleAll();
    for (const auto &r : side.requests()) {
        // A missing server id put into the address would give "/v1/messages//translations", so a
        // double slash shows that the request was made without an id.
        EXPECT_FALSE(r.path.contains("//")) << r.path.toStdString();
        EXPECT_NE(r.path, "/v1/translate");
    }
    EXPECT_EQ(page->rows().transState(""), 3) << "cannot be translated";

    page->runMenuAction("translate", held("m2"));
    // The reply arrives through the event loop, so the test waits for the translation instead of
    // reading it straight after the call. It is filed under the server id s-m2, not under the
    // client id m2.
    ASSERT_TRUE(runLoopUntil([&] { return page->rows().translation("s-m2").has_value(); }));
    EXPECT_EQ(page->rows().translation("s-m2").value_or(QString()), "Hi");
}

} // namespace
} // namespace chat_test
