/*
 * Runs MediaSaver::save() from a message to a file on disk, against local servers, scripted file
 * dialogs and a fake clock. The fixture makes one server the configured service, writes a local
 * picture and records it as sent from this device, so the saved bytes tell whether the local copy
 * or a download was used. Tests that reach a dialog script its answer first, run the save, then
 * compare the result text, the target and the names in the folder, where a leftover temporary file
 * would show. The last test checks the extension and label helpers on their own.
 */
#include "app/services.h"
#include "app/media/media_saver.h"

#include "media_fixtures.h"
#include "testing/fake_file_dialogs.h"
#include "testing/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QTemporaryDir>

using namespace sarn;
using testing_support::FakeClock;
using testing_support::FakeFileDialogs;
using testing_support::LoopbackServer;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

// The texts shown to the user, in order: saved, cancelled, this kind of message cannot be saved,
// saving failed and should be tried again later. They are spelled out here, so a changed wording
// in the saver fails these tests.
const QString kSaved = QStringLiteral("已保存");
const QString kCancelled = QStringLiteral("已取消");
const QString kUnsupported = QStringLiteral("不支持保存这种消息");
const QString kFailed = QStringLiteral("保存失败，请稍后再试");

class MediaSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImService::I().userID = QStringLiteral("me");
        sarn::Services::I().drop<sarn::SentFiles>();
        local = dir.filePath("local.png");
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("local bytes");
        // Closing flushes the bytes, so the file is complete before any save copies it.
        f.close();
        // Records the message id "own-picture" together with the local path. A later picture("me",
        // ...) carries the same id and therefore counts as made on this device.
        media_test::markSentHere(prefs, picture("me", local.toStdString(), ""));
        serveFrom(server.baseUrl());
    }
    void TearDown() override {
        // The endpoints are global: without the reset, later tests would still be pointed at a
        // server that is gone.
        Config::resetForTest();
        ImService::I().userID.reset();
        sarn::Services::I().drop<sarn::SentFiles>();
    }

    // Makes `base` the service: the only origin media is downloaded from.
    static void serveFrom(const QString &base) {
        // Starts from the built-in endpoints on each call, so a second call replaces the first. A
        // test that serves from its own server thereby stops the fixture's server from being the
        // service.
        Config::Endpoints e = Config::builtIn();
        e.imApi = base;
        Config::setEndpointsForTest(e);
    }
    // The names in the test folder other than the local picture: saved files and leftovers.
    QStringList written() const {
        // Hidden files are listed too, so a leftover whose name starts with a dot is also found.
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("local.png"));
        return names;
    }
    static QByteArray read(const QString &path) {
        QFile f(path);
        // The marker text keeps a file that cannot be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static chatcore::Message picture(std::string sender, std::string path, std::string url) {
        chatcore::Message m;
        m.contentType = 102;
        // This device's own picture message, or another user's naming the same file.
        m.clientMsgID = sender == "me" ? "own-picture" : "other-picture";
        // Moved only after the id above has compared it with "me", since a moved-from string has
        // no dependable content.
        m.sendID = std::move(sender);
        m.pictureElem = chatcore::PictureElem{};
        m.pictureElem->sourcePath = std::move(path);
        m.pictureElem->sourcePicture = chatcore::PictureInfo{};
        m.pictureElem->sourcePicture->url = std::move(url);
        return m;
    }
    static chatcore::Message file(std::string url, std::optional<std::string> name) {
        chatcore::Message m;
        m.contentType = 105;
        m.sendID = "peer";
        m.fileElem = chatcore::FileElem{};
        m.fileElem->sourceUrl = std::move(url);
        m.fileElem->fileName = std::move(name);
        return m;
    }

    FakeClock clock;
    testing_support::FakePrefs prefs;
    FakeFileDialogs dialogs;
    LoopbackServer server;
    QTemporaryDir dir;
    // Path of the picture written by SetUp(). It lies in the same folder as the save targets,
    // which is why written() leaves it out.
    QString local;
};

TEST_F(MediaSaverTest, AnswersItsFourResultTexts) {
    server.on("GET", "/p/cat.jpeg", ScriptedReply::text(200, "remote picture"));
    server.on("GET", "/f/gone.pdf", ScriptedReply::text(404, "no"));
    const QString target = dir.filePath("saved.bin");
    chatcore::Message text;
    text.contentType = 101;

    struct Case {
        const char *label;
        chatcore::Message message;
        // The outer level says whether a dialog appears, the inner one what it answers. A bare
        // nullopt means the save ends before any dialog, while optional<QString>(nullopt) is a
        // dialog that the user closes.
        std::optional<std::optional<QString>> dialog; // none: no dialog expected
        QString result;
        QByteArray written; // empty: nothing written
    };
    const std::string remote = (server.baseUrl() + "/p/cat.jpeg").toStdString();
    // This server would answer with 200, so the failure of that case can only come from the
    // address being refused.
    LoopbackServer elsewhere;
    elsewhere.on("GET", "/p/cat.jpeg", ScriptedReply::text(200, "foreign picture"));
    const std::string foreign = (elsewhere.baseUrl() + "/p/cat.jpeg").toStdString();
    // The first two cases name the same local file and the same address and differ in the sender:
    // "me" gets "local bytes", "peer" gets "remote picture". A 404 is found out after the dialog,
    // whereas a foreign, file: or empty address fails before one is shown.
    const Case cases[] = {
        {"own picture, saved from the local copy", picture("me", local.toStdString(), remote),
         std::optional<QString>(target), kSaved, "local bytes"},
        {"someone else's picture is downloaded", picture("peer", local.toStdString(), remote),
         std::optional<QString>(target), kSaved, "remote picture"},
        {"dialog closed",
         picture("me", local.toStdString(), remote),
         std::optional<QString>(std::nullopt),
         kCancelled,
         {}},
        {"text message", text, std::nullopt, kUnsupported, {}},
        {"download answered 404",
         file((server.baseUrl() + "/f/gone.pdf").toStdString(), "a.pdf"),
         std::optional<QString>(target),
         kFailed,
         {}},
        {"an address outside the service", picture("peer", "", foreign), std::nullopt, kFailed, {}},
        {"file address", file("file:///etc/hostname", "hostname"), std::nullopt, kFailed, {}},
        {"no address at all", file("", "a.pdf"), std::nullopt, kFailed, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The folder and the recorded requests outlive a case, so both are cleared to let the
        // checks below count for this case alone.
        QFile::remove(target);
        dialogs.requests.clear();
        if (c.dialog) dialogs.scriptSave(*c.dialog);
        EXPECT_EQ(runTask(MediaSaver::save(c.message)), c.result);
        EXPECT_EQ(dialogs.requests.size(), c.dialog ? 1u : 0u);
        if (c.written.isEmpty())
            EXPECT_FALSE(QFile::exists(target));
        else
            EXPECT_EQ(read(target), c.written);
        // The temporary file beside the target is gone either way.
        EXPECT_EQ(written(), c.written.isEmpty() ? QStringList() : QStringList{"saved.bin"});
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "nothing is asked of another host";
}

// A save over an existing file replaces it whole, or leaves it as it was when the download fails.
TEST_F(MediaSaverTest, AFailedDownloadLeavesTheTargetAsItWas) {
    server.on("GET", "/f/new", ScriptedReply::text(200, "new report"));
    server.on("GET", "/f/broken", ScriptedReply::text(500, "no"));
    const QString target = dir.filePath("report.pdf");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old report");
    old.close();

    // The failing save runs first, while the old content is still there to be lost. The listing
    // after each save also shows that no temporary file stays beside the target.
    dialogs.scriptSave(target);
    EXPECT_EQ(runTask(MediaSaver::save(file((server.baseUrl() + "/f/broken").toStdString(), "r"))),
              kFailed);
    EXPECT_EQ(read(target), "old report");
    EXPECT_EQ(written(), QStringList{"report.pdf"});

    dialogs.scriptSave(target);
    EXPECT_EQ(runTask(MediaSaver::save(file((server.baseUrl() + "/f/new").toStdString(), "r"))),
              kSaved);
    EXPECT_EQ(read(target), "new report");
    EXPECT_EQ(written(), QStringList{"report.pdf"});
}

// A server of the service that answers with a header and `body`, then keeps the connection
// open without sending anything more.
class StallingServer {
public:
    explicit StallingServer(QByteArray head, QByteArray body)
        : _answer(std::move(head) + std::move(body)) {
        // Port 0 lets the system choose a free port, which baseUrl() reads back afterwards.
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            QTcpSocket *s = _server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                s->readAll();
                // One request can arrive in several pieces, each raising readyRead. The mark on
                // the socket keeps the answer from being sent twice, which would add bytes to the
                // body.
                if (s->property("answered").toBool()) return;
                s->setProperty("answered", true);
                s->write(_answer);
            });
        });
    }
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
    }

private:
    QTcpServer _server;
    QByteArray _answer;
};

// Pumps the event loop until `done` holds, for at most `ms` of real time.
bool pumpUntil(const std::function<bool()> &done, int ms = 2000) {
    // Measures real time, because socket traffic needs it and the fake clock does not move by
    // itself.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition met by the last round of events still counts when the time
    // has just run out.
    return done();
}

TEST_F(MediaSaverTest, ABodyThatStopsArrivingGivesUpAfterTwentySeconds) {
    // 65536 bytes of an announced 1000000, so the download has begun but cannot finish.
    const QByteArray start(64 * 1024, 'x');
    StallingServer stalling("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", start);
    serveFrom(stalling.baseUrl());
    const QString target = dir.filePath("clip.mp4");
    dialogs.scriptSave(target);

    std::optional<QString> result;
    // The lambda captures nothing because it is a temporary that is gone while the coroutine still
    // waits. The message is passed by value and lives in the coroutine's frame; out refers to
    // result, which has to outlive the save.
    kit::launch([](chatcore::Message m, std::optional<QString> &out) -> kit::Task<> {
        auto t = MediaSaver::save(std::move(m));
        out = co_await std::move(t);
    }(file((stalling.baseUrl() + "/f/clip").toStdString(), "clip.mp4"), result));

    // The start of the body arrives in a temporary file beside the target (the file keeps up to
    // 16 KiB in its buffer).
    ASSERT_TRUE(pumpUntil([&] {
        // The size of the list is tested before names[0] is read, as the folder is empty until the
        // download starts. The limit is 65536 - 16384 = 49152 bytes.
        const QStringList names = written();
        return names.size() == 1 &&
               QFileInfo(dir.filePath(names[0])).size() >= start.size() - 16 * 1024;
    }));
    EXPECT_TRUE(written()[0].endsWith(".part")) << written()[0].toStdString();
    // The condition never holds, so this pumps for the full 100 ms. Body bytes still on their way
    // are taken in before the clock moves and so cannot restart the silent period later.
    pumpUntil([] { return false; }, 100);
    // Stops one second short of the limit. The pump that follows gives a save that ends too early
    // the chance to show itself, and the later step of 2000 ms passes the limit by one second.
    clock.advance(MediaSaver::kIdleMs - 1000);
    pumpUntil([&] { return result.has_value(); });
    EXPECT_FALSE(result) << "still waiting after 19 silent seconds";

    clock.advance(2000);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, kFailed);
    EXPECT_EQ(written(), QStringList()) << "no partial file is left";
}

TEST_F(MediaSaverTest, ADownloadAnnouncedOverTheCapIsRefused) {
    // Announces one byte more than allowed but sends 4096, so the refusal has to come from the
    // announced length and not from counting what arrived.
    StallingServer huge("HTTP/1.1 200 OK\r\nContent-Length: " +
                            QByteArray::number(MediaSaver::kMaxBytes + 1) + "\r\n\r\n",
                        QByteArray(4096, 'x'));
    serveFrom(huge.baseUrl());
    const QString target = dir.filePath("big.bin");
    dialogs.scriptSave(target);
    EXPECT_EQ(runTask(MediaSaver::save(file((huge.baseUrl() + "/f/big").toStdString(), "big"))),
              kFailed);
    EXPECT_EQ(written(), QStringList());
}

// A slash in the sent name would act as a folder separator, so "q3/report.pdf" is suggested as
// "q3_report.pdf". A message without a name falls back to "file".
TEST_F(MediaSaverTest, FileIsDownloadedUnderItsSafeNameAndSuggestedAsIs) {
    server.on("GET", "/f/x", ScriptedReply::text(200, "report"));
    const QString target = dir.filePath("out.pdf");
    dialogs.scriptSave(target);
    EXPECT_EQ(
        runTask(MediaSaver::save(file((server.baseUrl() + "/f/x").toStdString(), "q3/report.pdf"))),
        kSaved);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].suggestedName, "q3_report.pdf");
    EXPECT_EQ(read(target), "report");

    dialogs.scriptSave(target);
    EXPECT_EQ(
        runTask(MediaSaver::save(file((server.baseUrl() + "/f/x").toStdString(), std::nullopt))),
        kSaved);
    // The requests are not cleared between the two saves, so the second dialog is entry 1.
    EXPECT_EQ(dialogs.requests[1].suggestedName, "file");
}

TEST_F(MediaSaverTest, PictureSuggestionKeepsAShortExtension) {
    struct Case {
        QString path;
        QString suggested;
    };
    // The clock stands still during the loop, so a stamp taken once here matches the one in each
    // suggestion.
    const QString stamp = "Sarn_" + QString::number(clock.now());
    const Case cases[] = {
        {"/p/cat.jpeg", stamp + ".jpeg"},
        {"/p/cat.webp", stamp + ".webp"},
        {"/p/cat.toolongext", stamp + ".jpg"},
        {"/p/cat", stamp + ".jpg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        server.on("GET", c.path, ScriptedReply::text(200, "pic"));
        dialogs.requests.clear();
        // Closing the dialog is enough here, since the suggestion is made before the user answers.
        dialogs.scriptSave(std::nullopt);
        EXPECT_EQ(runTask(MediaSaver::save(
                      picture("peer", "", (server.baseUrl() + c.path).toStdString()))),
                  kCancelled);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].suggestedName, c.suggested);
    }
}

TEST(MediaSaverParts, ExtensionAndLabel) {
    struct ExtCase {
        QString in;
        QString out;
    };
    // Up to five characters after the dot are kept: ".abcde" passes, ".abcdef" becomes the
    // fallback. Dots in the query or in a folder name do not count, and an address that cannot be
    // parsed gives the fallback as well.
    const ExtCase exts[] = {
        {"https://h.test/a/b.jpeg", ".jpeg"},
        {"https://h.test/a/b.png?x=1.verylong", ".png"},
        {"https://h.test/a/b.abcde", ".abcde"},
        {"https://h.test/a/b.abcdef", ".jpg"},
        {"https://h.test/a.dir/b", ".jpg"},
        {"https://h.test/a/b", ".jpg"},
        {"/tmp/x/clip.mov", ".mov"},
        {"", ".jpg"},
        {"http://[bad", ".jpg"},
    };
    for (const ExtCase &c : exts) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(MediaSaver::_ext(c.in, ".jpg"), c.out);
    }
    struct LabelCase {
        std::int64_t type;
        std::optional<QString> label;
    };
    // Types 102 and 104 share the text for "save as", 105 has its own for "save file". For 101 and
    // 103 there is no label at all, which is different from an empty one.
    const LabelCase labels[] = {{102, QString("另存为…")},
                                {104, QString("另存为…")},
                                {105, QString("保存文件")},
                                {101, std::nullopt},
                                {103, std::nullopt}};
    for (const LabelCase &c : labels) {
        SCOPED_TRACE(c.type);
        chatcore::Message m;
        m.contentType = c.type;
        EXPECT_EQ(MediaSaver::label(m), c.label);
    }
}

} // namespace
