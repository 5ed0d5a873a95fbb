/*
 * Follows messages from the composer to the IM core: typed text, replies, drafts, dropped and
 * picked files, previewed media and shared content. The core's answers are scripted per method,
 * and a later script for sendMessage replaces an earlier one, which is how a test turns success
 * into failure or delay. Text goes without a placeholder and returns to the field when it fails,
 * while files and media get a pending row that is later replaced by the sent message or marked as
 * failed. The page's lists run newest first, so front() is the latest message.
 */
#include "tests/app/chat/composer_fixture.h"

#include "app/chat/composer/composer_strips.h"
#include "app/navigation.h"
#include "app/stores/drafts.h"
#include "testing/fake_file_dialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

using namespace chat_test;

namespace {

// --- Typed text and its failure -------------------------------------------------------------

TEST_F(ComposerTest, AFailedSendPutsTheTrimmedTextAndTheReplyBack) {
    struct Case {
        const char *name;
        bool reply;
        const char *create;
    };
    answerSends(text("never", "u1", "x"));
    // This comes after answerSends(), which also scripts sendMessage; the create calls still
    // succeed and only the send itself fails.
    failSends();
    openWithSnack();
    for (const Case &c :
         {Case{"text", false, "createTextMessage"}, Case{"reply", true, "createQuoteMessage"}}) {
        SCOPED_TRACE(c.name);
        // Removes the message left by the previous case, so that the text checked below belongs to
        // this one.
        snackHost->hideCurrent();
        if (c.reply) composer()->startReply(text("q1", "u2", "the question"));
        typeAndSend("  hello there \n");
        // A total of one is right in both rounds because each case goes through its own create
        // method.
        EXPECT_EQ(argsOf(c.create).size(), 1u);
        EXPECT_EQ(field()->toPlainText(), "hello there");
        EXPECT_EQ(snackText(), "发送失败，请稍后再试");
        // A reply that was set before the failed send is set again, and a plain text does not gain
        // one.
        EXPECT_EQ(composer()->replyTo().has_value(), c.reply);
        // The strip is built with the first reply.
        auto *strip = page->findChild<sarn::ReplyStrip *>();
        EXPECT_EQ(strip != nullptr && strip->isVisible(), c.reply);
        EXPECT_TRUE(page->messages().empty()) << "text has no placeholder";
    }
}

TEST_F(ComposerTest, TextSentWhileAnOlderStretchIsShownAppearsAtItsFront) {
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(100, 139)));
    openWithSnack();
    const auto anchor = text("q50", "u2", "the quoted one", 50);
    // The new answers replace the one used at the open: the normal request returns q10 to q49,
    // older than the anchor, and the reverse one q51 to q65. With q50 between them, q65 is the
    // newest row shown.
    answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(run(10, 49, "q")));
    answer("getAdvancedHistoryMessageListReverse", FakeImCore::sync, 0, pageOf(run(51, 65, "q")));
    page->rows().gotoMessage(anchor);
    settle();
    ASSERT_TRUE(page->awayFromLatest());
    ASSERT_EQ(shown().front(), "q65");
    answerSends(text("sent-t", "u1", "hi", 200));
    typeAndSend("hi");
    // Sending does not jump to the latest page; the new message is simply put in front of q65.
    EXPECT_TRUE(page->awayFromLatest());
    EXPECT_EQ(shown().front(), "sent-t");
    EXPECT_EQ(shown()[1], "q65");
}

TEST_F(ComposerTest, AReplyGoesAsAQuoteAndItsStripNamesTheMessage) {
    answerSends(text("sent", "u1", "yes"));
    openWithSnack();
    auto quoted = text("q1", "u2", "are you coming?\nat eight");
    composer()->startReply(quoted);
    settle();
    auto *strip = page->findChild<sarn::ReplyStrip *>();
    ASSERT_TRUE(strip->isVisible());
    // The line break in the quoted text becomes a space, so the strip stays one line high.
    EXPECT_EQ(strip->line(), "回复 Bob: are you coming? at eight") << "one line";
    typeAndSend("yes");
    const auto quotes = argsOf("createQuoteMessage");
    ASSERT_EQ(quotes.size(), 1u);
    EXPECT_EQ(quotes[0]["quoteText"], "yes");
    EXPECT_EQ(quotes[0]["quoteMessage"]["clientMsgID"], "q1");
    // A successful send clears the reply, so the next text goes out as a plain one.
    EXPECT_FALSE(composer()->replyTo());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(page->messages().front().clientMsgID, std::optional<std::string>("sent"));

    // The strip's close button drops the reply.
    composer()->startReply(quoted);
    settle();
    QTest::mouseClick(strip->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(composer()->replyTo());
    EXPECT_FALSE(strip->isVisible());
}

TEST_F(ComposerTest, ReplyLineNamesTheSender) {
    struct Case {
        const char *name;
        // Unset and empty differ here: an unset nickname falls back to the sender's id, while an
        // empty one is shown as it is.
        std::optional<std::string> sendID, nickname;
        bool mine;
        QString want;
    };
    auto m = text("q", "u2", "hi");
    const Case cases[] = {
        {"own message: own nickname", "u1", "Other", true, "回复 Ann: hi"},
        {"another's: nickname", "u7", "Zed", false, "回复 Zed: hi"},
        {"empty nickname stays empty", "u7", "", false, "回复 : hi"},
        {"no nickname: the id", "u7", std::nullopt, false, "回复 u7: hi"},
        {"nothing at all", std::nullopt, std::nullopt, false, "回复 : hi"},
    };
    for (const auto &c : cases) {
        // One message serves all cases, so both fields are overwritten each time, also with
        // nullopt.
        m.sendID = c.sendID;
        m.senderNickname = c.nickname;
        EXPECT_EQ(sarn::replyLine(m, c.mine, "Ann", QString("u1")), c.want) << c.name;
    }
}

// --- Drafts ------------------------------------------------------------------------------------

TEST_F(ComposerTest, ADraftComesBackAfterLeavingAndSendingClearsIt) {
    answerSends(text("sent", "u1", "later"));
    openWithSnack();
    QTest::keyClicks(field(), "see you later");
    settle();
    // The page is destroyed with the text still in its field, so only the draft store can bring it
    // back.
    page.reset();
    settle();
    openWithSnack();
    EXPECT_EQ(field()->toPlainText(), "see you later");
    key(Qt::Key_Return);
    EXPECT_EQ(textsSent(), std::vector<std::string>{"see you later"});
    // The draft is filed under the conversation's key, here "u:u2" for the peer u2, and is gone
    // once the text has been sent.
    EXPECT_FALSE(sarn::Drafts::I().text("u:u2").has_value());
    page.reset();
    settle();
    // Opening the page a third time shows that the cleared draft does not come back.
    openWithSnack();
    EXPECT_EQ(field()->toPlainText(), "");
}

// --- Files, dropped and picked -------------------------------------------------------------

class PathsTest : public ComposerTest {
protected:
    QString make(const QString &name, qint64 size = 3) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file gets its length by resizing, without any content being written, so a test can
        // ask for hundreds of megabytes.
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // A real picture, which the picture send reads.
    QString picture(const QString &name) {
        const QString path = dir.filePath(name);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        // Only a jpg suffix, in either case, is saved as JPG; other names get PNG data, so
        // "c.webp" holds a PNG.
        EXPECT_TRUE(image.save(path, QFileInfo(name).suffix().toUpper() == "JPG" ? "JPG" : "PNG"));
        return path;
    }
    void SetUp() override {
        ComposerTest::SetUp();
        // The preview screen is a process-wide hook that tests replace, so it is kept here and put
        // back in TearDown.
        savedPreview = sarn::screens().mediaPreview;
    }
    void TearDown() override {
        sarn::screens().mediaPreview = savedPreview;
        ComposerTest::TearDown();
    }
    std::vector<std::string> fileNamesSent() {
        std::vector<std::string> out;
        for (const auto &a : argsOf("createFileMessageFromFullPath"))
            out.push_back(a.value("fileName", std::string()));
        return out;
    }
    decltype(sarn::screens().mediaPreview) savedPreview;
};

TEST_F(PathsTest, DroppedDocumentsAreConfirmedNineAtMostAndNamedByTheirLastComponent) {
    answerSends(text("f", "u1", "x"));
    openWithSnack();
    QStringList paths;
    // The number is padded to two digits, 1 giving "doc01.pdf", so names and order are easy to
    // compare.
    for (int i = 1; i <= 12; ++i)
        paths << make(QString("doc%1.pdf").arg(i, 2, 10, QChar('0')));
    // The folder sits between doc03 and doc04, and the nine files that go still reach doc09, so it
    // does not use up a place.
    paths.insert(3, dir.path()); // a folder is skipped
    // The task is only launched, because it waits for the dialog that the test answers further
    // down.
    kit::launch(page->sendPaths(paths));
    settle();
    EXPECT_EQ(dialogLabel("dialogTitle"), "发送 9 个文件？");
    const QStringList lines = dialogLabel("dialogText").split('\n');
    // Nine files give eight lines: the dialog lists eight names, and the mark after the last one
    // stands for the ninth.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.front(), "doc01.pdf");
    EXPECT_EQ(lines.back(), "doc08.pdf…");
    for (const auto &l : lines)
        EXPECT_FALSE(l.contains('/')) << l.toStdString();
    QTest::mouseClick(dialogButton("发送"), Qt::LeftButton);
    settle();
    std::vector<std::string> want;
    for (int i = 1; i <= 9; ++i)
        want.push_back(QString("doc%1.pdf").arg(i, 2, 10, QChar('0')).toStdString());
    EXPECT_EQ(fileNamesSent(), want) << "in order, the first nine only";
}

TEST_F(PathsTest, ClosingTheConfirmationOrDroppingAFolderSendsNothing) {
    answerSends(text("f", "u1", "x"));
    openWithSnack();
    kit::launch(page->sendPaths({make("a.txt")}));
    settle();
    QTest::mouseClick(dialogButton("取消"), Qt::LeftButton);
    settle();
    // A folder and a path that does not exist leave nothing to send, so not even the question
    // appears.
    kit::launch(page->sendPaths({dir.path(), dir.filePath("gone.txt")}));
    settle();
    EXPECT_EQ(dialogButton("发送"), nullptr);
    EXPECT_TRUE(fileNamesSent().empty());
    EXPECT_TRUE(page->messages().empty());
}

TEST_F(PathsTest, APickedFileThatFailsStaysAsAFailedPlaceholderUntilItsRetry) {
    testing_support::FakeFileDialogs dialogs;
    answerSends(text("real", "u1", "x"));
    failSends();
    openWithSnack();
    const QString path = make("report.final.PDF", 1234);
    // The choice is scripted before the tap, so the file dialog is answered as soon as it is asked
    // for.
    dialogs.scriptOpen({path});
    attach(1);
    ASSERT_EQ(page->messages().size(), 1u);
    const auto &placeholder = page->messages().front();
    EXPECT_EQ(placeholder.clientMsgID, std::optional<std::string>("pending_0"));
    // Status 3 marks the failed row, and setting it to 1 below puts it back into sending.
    EXPECT_EQ(placeholder.status, std::optional<std::int64_t>(3));
    EXPECT_EQ(placeholder.fileElem->fileName, std::optional<std::string>("report.final.PDF"));
    // The size is read from the file on disk, the 1234 bytes given to make().
    EXPECT_EQ(placeholder.fileElem->fileSize, std::optional<std::int64_t>(1234));
    EXPECT_EQ(snackText(), "") << "a placeholder fails without a snack bar";
    ASSERT_TRUE(hasRetry("pending_0"));

    // The row's retry: the recorded action again, in place.
    answerSends(text("real", "u1", "x"));
    // This is a copy, because the retry changes the list that the message lives in.
    const auto failed = page->messages().front();
    const auto retry = page->rows().retryAction(failed);
    ASSERT_TRUE(retry.has_value());
    page->rows().setStatus(failed, 1);
    EXPECT_EQ(page->messages().front().status, std::optional<std::int64_t>(1));
    page->rows().sendWithPlaceholder(page->messages().front(), *retry);
    settle();
    // The sent message takes the place of pending_0, so no second row is left behind.
    EXPECT_EQ(held(), std::vector<std::string>{"real"});
    // The file name appears twice because the retry starts again from the create call.
    EXPECT_EQ(fileNamesSent(), (std::vector<std::string>{"report.final.PDF", "report.final.PDF"}));
}

TEST_F(PathsTest, PreviewedMediaGetTheirPlaceholdersAtOnceAndGoOneAfterAnother) {
    answerSends(text("img", "u1", "x"));
    // The uploads wait until the test lets them through.
    answer("sendMessage", FakeImCore::deferred, 0,
           asJsonText(text("img", "u1", "x").toJson().dump()));
    openWithSnack();
    // 300LL << 20 is 314,572,800 bytes, well over the 200 MB limit for a video.
    const QString a = picture("a.png"), b = picture("b.JPG"), big = make("big.mp4", 300LL << 20),
                  c = picture("c.webp");
    QStringList offered;
    sarn::screens().mediaPreview =
        [&](QWidget *, const QStringList &paths) -> kit::Task<std::optional<QStringList>> {
        offered = paths;
        co_return paths;
    };
    Q_EMIT composer()->mediaPicked({a, b, big, c});
    settle();
    EXPECT_EQ(offered, (QStringList{a, b, big, c}));
    EXPECT_EQ(snackText(), "视频超过 200MB，请剪短后再发");
    // The refused video uses up no number, so a, b and c become pending_0, pending_1 and
    // pending_2.
    EXPECT_EQ(held(), (std::vector<std::string>{"pending_2", "pending_1", "pending_0"}))
        << "the first picture is the oldest";
    EXPECT_EQ(count("createImageMessageFromFullPath"), 1) << "one upload at a time";
    // Each release completes the send that is waiting, and only then is the next picture created.
    fake->releaseDeferred();
    settle();
    EXPECT_EQ(count("createImageMessageFromFullPath"), 2);
    EXPECT_EQ(count("createVideoMessageFromFullPath"), 0);
    fake->releaseDeferred();
    settle();
    fake->releaseDeferred();
    settle();
    EXPECT_EQ(count("createImageMessageFromFullPath"), 3);
    // Every send is answered with the same scripted message, so all three rows end up with the id
    // "img".
    EXPECT_EQ(held(), (std::vector<std::string>{"img", "img", "img"}));
}

TEST_F(PathsTest, TheMediaPreviewDecidesWhatGoes) {
    answerSends(text("img", "u1", "x"));
    openWithSnack();
    const QString a = picture("a.png"), b = picture("b.png");
    struct Case {
        const char *name;
        // nullopt means the preview was left and an empty list that everything was removed;
        // neither sends anything.
        std::optional<QStringList> kept;
        int sent;
    };
    for (const Case &c : {Case{"left", std::nullopt, 0}, Case{"emptied", QStringList{}, 0},
                          Case{"one kept", QStringList{b}, 1}}) {
        SCOPED_TRACE(c.name);
        // The request log runs through all cases, so each one counts from where the last one
        // ended.
        const int before = count("createImageMessageFromFullPath");
        sarn::screens().mediaPreview =
            [&](QWidget *, const QStringList &) -> kit::Task<std::optional<QStringList>> {
            co_return c.kept;
        };
        runTask(page->sendPaths({a, b}));
        settle();
        EXPECT_EQ(count("createImageMessageFromFullPath") - before, c.sent);
    }
    // Without a preview screen the media go as they are.
    sarn::screens().mediaPreview = nullptr;
    const int before = count("createImageMessageFromFullPath");
    runTask(page->sendPaths({a, b}));
    settle();
    EXPECT_EQ(count("createImageMessageFromFullPath") - before, 2);
}

// --- Shared content ----------------------------------------------------------------------------

TEST_F(PathsTest, SharedContentGoesOnceTheFirstPageIsIn) {
    answerSends(text("s", "u1", "x"));
    // The history answer is held back, so the test can look at the page before its first messages
    // are in.
    answer("getAdvancedHistoryMessageList", FakeImCore::deferred, 0, pageOf(run(1, 3)));
    const QString big = make("clip.mov", 300LL << 20), doc = make("notes.txt");
    sarn::SharedContent share{QString("  look at this "), {big, doc}};
    // The page is built here directly because the shared content is handed to its constructor.
    page = std::make_unique<sarn::ChatPage>("Bob", QString("u2"), std::nullopt, share);
    page->show();
    settle();
    EXPECT_TRUE(textsSent().empty()) << "nothing before the first page";
    fake->releaseDeferred();
    settle();
    // The shared text is trimmed in the same way as typed text.
    EXPECT_EQ(textsSent(), std::vector<std::string>{"look at this"});
    EXPECT_EQ(fileNamesSent(), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(count("createVideoMessageFromFullPath"), 0);
    // The too-large video stands as a failed placeholder that fails again on retry.
    const auto it = std::find_if(page->messages().begin(), page->messages().end(),
                                 [](const auto &m) { return m.contentType == 104; });
    ASSERT_NE(it, page->messages().end());
    EXPECT_EQ(it->status, std::optional<std::int64_t>(3));
    // This copy keeps the message while the retry changes the list.
    const auto video = *it;
    const auto retry = page->rows().retryAction(video);
    ASSERT_TRUE(retry.has_value());
    page->rows().sendWithPlaceholder(video, *retry);
    settle();
    // The size is checked again on retry, so the core still sees no request for the video.
    EXPECT_EQ(count("createVideoMessageFromFullPath"), 0);
}

} // namespace
