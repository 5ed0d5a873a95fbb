/*
 * Checks how a file attached to a message is opened: fetched into a per-user cache or taken from a
 * local path, then handed to the system, with a foreign web address going to the browser. A
 * loopback TLS server plays the app's own domain and a fake launcher records what would have been
 * opened. Most tests run one open to its end, then compare launcher requests, cache contents,
 * server requests and the message shown. Tests that act in mid-flight keep the task, interfere,
 * and only then run it out. The last tests cover the naming, permissions and ageing of the cache,
 * which stays on disk between tests and is therefore emptied first.
 */
#include "app/media/file_open.h"

#include "media_fixtures.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace sarn;
using testing_support::FakeClock;
using testing_support::FakeLauncher;
using testing_support::LoopbackServer;
using testing_support::runLoopUntil;
using testing_support::runTask;
using testing_support::ScriptedReply;

namespace {

using Kind = FakeLauncher::Kind;

// Sets the last modification of a file or folder, in ms since the epoch.
void setModified(const QString &path, std::int64_t epochMs) {
    // Entry 0 is the access time and entry 1 the modification time; both get the same value.
    // Milliseconds are cut off, so 1999 becomes second 1, and callers need margins well above a
    // second.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = epochMs / 1000;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

const QString kDownloadFailed = QStringLiteral("下载失败，请稍后再试");
const QString kNoApp = QStringLiteral("没有可以打开此文件的应用，可用「保存文件」存到手机");

class FileOpenTest : public media_test::ScreenFixture {
protected:
    // Runs once, before the first fixture and its server member are constructed.
    static void SetUpTestSuite() { LoopbackServer::trustTestCa(); }
    // The base fixture comes up first, then the loopback host is made the app's own domain;
    // without that, its addresses would count as foreign and go to the browser. TearDown undoes
    // this in reverse order.
    void SetUp() override {
        ScreenFixture::SetUp();
        media_test::useLoopbackDomain();
        QDir(FileOpen::_root()).removeRecursively();
    }
    void TearDown() override {
        Config::resetForTest();
        ScreenFixture::TearDown();
    }

    // Gives <root>/<hash_length>/<name>. The address must already be in its https form and the
    // name already cleaned, since neither is converted here.
    QString cachePath(const QString &address, const QString &name) const {
        return FileOpen::_root() + "/" + FileOpen::_folderName(address) + "/" + name;
    }
    // The dialog closes itself once the event loop deletes it.
    bool dialogGone() const {
        return runLoopUntil([&] { return !window->findChild<QWidget *>("downloadDialog"); });
    }
    QString url(const QString &path) const { return server.baseUrl() + path; }
    // Runs the whole open before returning, and an exception from it reaches the test. Leaving out
    // the size stands for a message that announced none.
    void open(const QString &address, const QString &name,
              std::optional<std::int64_t> size = std::nullopt) {
        runTask(FileOpen::openUrl(window.get(), address, name, size));
    }
    // Every file under the cache, relative to it.
    QStringList cacheFiles() const {
        // Looks into the folders directly below the root and lists ".part" files too, so an empty
        // result also rules out a partial download. Loose files in the root and empty folders do
        // not show up.
        QStringList out;
        const QDir root(FileOpen::_root());
        for (const QFileInfo &dir : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString &f : QDir(dir.absoluteFilePath()).entryList(QDir::Files))
                out << dir.fileName() + "/" + f;
        return out;
    }

    LoopbackServer server{LoopbackServer::Tls::trusted};
};

TEST_F(FileOpenTest, OwnFileDownloadsOnceThenOpensFromTheCache) {
    const QByteArray body(5000, 'x');
    server.on("GET", "/files/report.pdf", ScriptedReply::text(200, body, "application/pdf"));
    struct Case {
        const char *label;
        QString address;   // as the message carries it
        QString canonical; // after the upgrade to https
    };
    const QString https = url("/files/report.pdf");
    QString http = https;
    // Swaps the five characters of "https" for "http" and keeps host and port, so both addresses
    // should end at the same cached file.
    http.replace(0, 5, "http");
    for (const Case &c : {Case{"https", https, https}, Case{"plain http upgraded", http, https}}) {
        SCOPED_TRACE(c.label);
        // Both rounds share one canonical path. Without emptying the cache, the second would open
        // the first one's copy and never download.
        QDir(FileOpen::_root()).removeRecursively();
        server.clearRequests();
        launcher.requests.clear();

        open(c.address, "report.pdf", body.size());
        const QString path = cachePath(c.canonical, "report.pdf");
        ASSERT_EQ(launcher.targetsOf(Kind::file), std::vector<QString>{path});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), body);
        EXPECT_FALSE(QFile::exists(path + ".part"));
        EXPECT_EQ(server.requestsTo("/files/report.pdf").size(), 1u);
        EXPECT_TRUE(dialogGone());

        // The second tap opens the copy without asking the server again and without a dialog.
        auto second = FileOpen::openUrl(window.get(), c.address, "report.pdf");
        // Checked before the task is run: the dialog of a download is already there when openUrl
        // returns, as the cancel test relies on, so its absence here means that no download was
        // begun.
        EXPECT_EQ(window->findChild<QWidget *>("downloadDialog"), nullptr);
        runTask(std::move(second));
        EXPECT_EQ(server.requestsTo("/files/report.pdf").size(), 1u);
        EXPECT_EQ(launcher.targetsOf(Kind::file), (std::vector<QString>{path, path}));
        EXPECT_EQ(snack(), "");
    }
}

TEST_F(FileOpenTest, FinishedDownloadReplacesAStaleEmptyFile) {
    server.on("GET", "/a.txt", ScriptedReply::text(200, "fresh"));
    const QString address = url("/a.txt");
    const QString path = cachePath(address, "a.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        // The inner block closes both files, which flushes the leftover bytes to disk before the
        // download uses the same paths.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        QFile part(path + ".part");
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("left over from a crash");
    }
    open(address, "a.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Exactly "fresh" shows two things: the empty file was not taken for a finished copy, and the
    // old partial content was neither kept nor appended to.
    EXPECT_EQ(f.readAll(), "fresh");
    EXPECT_FALSE(QFile::exists(path + ".part"));
    EXPECT_EQ(launcher.targetsOf(Kind::file), std::vector<QString>{path});
}

TEST_F(FileOpenTest, FailedDownloadLeavesNothingAndSaysSo) {
    // Another origin: the same host on another port.
    LoopbackServer elsewhere(LoopbackServer::Tls::trusted);
    // The other server would answer with success, so a redirect that was followed would show up as
    // a request there and as a file in the cache.
    elsewhere.on("GET", "/gone.bin", ScriptedReply::text(200, "foreign file"));
    ScriptedReply redirect = ScriptedReply::text(302, "");
    redirect.headers.emplace_back("Location", (elsewhere.baseUrl() + "/gone.bin").toUtf8());
    // With 10 bytes announced, this body exceeds the size plus margin by 65,526 bytes. A body only
    // slightly longer than announced would still fall within the margin.
    const QByteArray oversized(FileOpen::kSizeMarginBytes + 64 * 1024, 'o');
    struct Case {
        const char *label;
        ScriptedReply reply;
        std::optional<std::int64_t> size;
    };
    const Case cases[] = {
        {"404", ScriptedReply::text(404, "not here"), std::nullopt},
        {"500", ScriptedReply::text(500, "oops"), std::nullopt},
        {"403", ScriptedReply::text(403, "forbidden"), std::nullopt},
        {"longer than the message announced", ScriptedReply::text(200, oversized), 10},
        {"redirect to another origin", redirect, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(FileOpen::_root()).removeRecursively();
        // Takes away the message of the previous row, so that the one checked below must come from
        // this row.
        host->hideCurrent();
        server.on("GET", "/gone.bin", c.reply);
        open(url("/gone.bin"), "gone.bin", c.size);
        EXPECT_TRUE(elsewhere.requests().empty());
        EXPECT_EQ(cacheFiles(), QStringList{});
        EXPECT_TRUE(launcher.requests.empty());
        EXPECT_EQ(snack(), kDownloadFailed);
        EXPECT_TRUE(dialogGone());
    }
}

TEST_F(FileOpenTest, UnreachableServerSaysDownloadFailed) {
    // Nothing listens on this port, so the failure comes from connecting and not from an HTTP
    // status as in the test above.
    const QString address =
        QStringLiteral("https://127.0.0.1:%1/x.bin").arg(LoopbackServer::closedPort());
    open(address, "x.bin");
    EXPECT_EQ(snack(), kDownloadFailed);
    EXPECT_EQ(cacheFiles(), QStringList{});
}

TEST_F(FileOpenTest, CancelMidTransferLeavesNoPartialFileAndNoMessage) {
    // Large enough that the transfer is still running when the first progress arrives.
    const QByteArray body(48 * 1024 * 1024, 'z');
    server.on("GET", "/big.iso", ScriptedReply::text(200, body, "application/octet-stream"));
    const QString address = url("/big.iso");
    const QString path = cachePath(address, "big.iso");

    auto task = FileOpen::openUrl(window.get(), address, "big.iso");
    // openUrl builds its dialog before it first waits, so the widgets can be found and wired up
    // before the task is driven.
    auto *bar = window->findChild<QProgressBar *>("downloadProgress");
    auto *cancel = window->findChild<QPushButton *>("downloadCancel");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(bar->maximum(), 0) << "moves without a value before any progress";
    bool partExisted = false;
    // Cancels from within the first progress signal, while the transfer is running. The partial
    // file is looked for before the click, because cancelling removes it. Should it not exist yet,
    // the flag stays false and the check after the run fails.
    QObject::connect(bar, &QProgressBar::valueChanged, cancel, [&] {
        if (partExisted) return;
        partExisted = QFile::exists(path + ".part");
        cancel->click();
    });
    runTask(std::move(task));

    EXPECT_TRUE(partExisted) << "the transfer had begun writing when it was cancelled";
    EXPECT_FALSE(QFile::exists(path + ".part"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(launcher.requests.empty());
    // Cancelling is the user's own choice and is not reported as a failed download.
    EXPECT_EQ(snack(), "");
    EXPECT_TRUE(dialogGone());
}

TEST_F(FileOpenTest, ForeignAndNonWebAddressesAreNeverDownloaded) {
    struct Case {
        QString address;
        bool toBrowser;
    };
    // Foreign web addresses go to the browser exactly as given, with plain http not upgraded.
    // Every other scheme, and text that is no address, is dropped without a launch or a message,
    // even when it names the app's own host. A host must equal the base domain or end in a dot
    // plus that domain, so neither a matching start nor a bare matching end is enough.
    const Case cases[] = {
        {"https://files.example.org/a.pdf", true},
        {"http://files.example.org/a.pdf", true},
        // Looks like the base domain, is not a sub-domain of it.
        {"https://127.0.0.1.example.org/a.pdf", true},
        {"https://evil127.0.0.1/a.pdf", true},
        {"file:///etc/passwd", false},
        {"file://server/share/a.pdf", false},
        {"sarn-custom://open/a.pdf", false},
        {"javascript:alert(1)", false},
        {"ftp://127.0.0.1/a.pdf", false},
        {"smb://127.0.0.1/share/a.pdf", false},
        {"", false},
        {"not an address", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        launcher.requests.clear();
        open(c.address, "a.pdf");
        EXPECT_EQ(launcher.targetsOf(Kind::url),
                  c.toBrowser ? std::vector<QString>{c.address} : std::vector<QString>{});
        EXPECT_TRUE(launcher.targetsOf(Kind::file).empty());
        EXPECT_EQ(cacheFiles(), QStringList{});
        EXPECT_EQ(snack(), "");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileOpenTest, BrowserRefusingAForeignAddressReachesTheCaller) {
    // When the browser refuses, the exception passes through openUrl to the caller. A refused
    // cached file is instead answered with a message, as LauncherFailureTellsTheUser shows.
    launcher.result = false;
    EXPECT_THROW(open("https://files.example.org/a.pdf", "a.pdf"), std::exception);
}

TEST_F(FileOpenTest, OnlyDocumentsAndMediaOpenDirectlyEverythingElseShowsInItsFolder) {
    struct Case {
        QString name;
        bool direct;
    };
    // The decision works from a list of types that may open, so an unknown extension or none at
    // all leads to the folder. Case does not matter, and trailing dots and blanks are ignored:
    // "x.exe ." counts as exe and "memo.txt. " as txt.
    const Case cases[] = {
        {"setup.exe", false},
        {"INSTALL.MSI", false},
        {"run.sh", false},
        {"app.desktop", false},
        {"x.js", false},
        {"x.vbs", false},
        {"x.ps1", false},
        {"x.lnk", false},
        {"x.hta", false},
        {"x.jar", false},
        {"x.bat", false},
        {"x.exe .", false},
        // Runnable types a list of programs had missed.
        {"x.msix", false},
        {"x.appx", false},
        {"x.html", false},
        {"x.svg", false},
        {"x.xll", false},
        {"x.iqy", false},
        {"x.docm", false},
        {"x.search-ms", false},
        {"notes", false},
        {"archive.zip", false},
        {"report.pdf", true},
        {"photo.JPEG", true},
        {"a.odt", true},
        {"clip.mp4", true},
        {"voice.m4a", true},
        {"sheet.xlsx", true},
        {"memo.txt. ", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(platform::Launcher::opensDirectly(c.name), c.direct);
        launcher.requests.clear();
        // The cleaned name serves both as URL path and as expected file name: "memo.txt. " is
        // fetched and stored as "memo.txt", while open still receives the raw name.
        const QString safe = FileOpen::_safeName(c.name);
        server.on("GET", "/dl/" + safe, ScriptedReply::text(200, "payload"));
        const QString address = url("/dl/" + safe);
        open(address, c.name);
        const QString path = cachePath(address, safe);
        ASSERT_EQ(launcher.requests.size(), 1u);
        EXPECT_EQ(launcher.requests[0].kind, c.direct ? Kind::file : Kind::showInFolder);
        // The target is the downloaded file in both cases; only the kind of request differs.
        EXPECT_EQ(launcher.requests[0].target, path);
    }
}

TEST(Launcher, ExplorerIsStartedByItsFullPathOnly) {
    // One backslash joins the parts whether or not the folder ends in one. An empty or relative
    // folder gives an empty result, because a bare program name would leave it to the search path
    // which explorer.exe is started.
    EXPECT_EQ(platform::Launcher::explorerProgram("C:\\Windows"), "C:\\Windows\\explorer.exe");
    EXPECT_EQ(platform::Launcher::explorerProgram("C:\\Windows\\"), "C:\\Windows\\explorer.exe");
    EXPECT_EQ(platform::Launcher::explorerProgram(""), "");
    EXPECT_EQ(platform::Launcher::explorerProgram("Windows"), "");
}

TEST_F(FileOpenTest, LauncherFailureTellsTheUser) {
    server.on("GET", "/a.odt", ScriptedReply::text(200, "doc"));
    // The download succeeds and only the opening fails, so the user is told about a missing
    // application and not about a failed download.
    launcher.result = false;
    open(url("/a.odt"), "a.odt");
    EXPECT_EQ(snack(), kNoApp);
}

TEST_F(FileOpenTest, ScreenClosedDuringDownloadOpensNothing) {
    server.on("GET", "/slow.txt", [] {
        auto r = ScriptedReply::text(200, "late");
        r.delayMs = 1000;
        return r;
    }());
    auto task = FileOpen::openUrl(window.get(), url("/slow.txt"), "slow.txt");
    // Waits until the request has reached the server, so that the window goes away during the
    // transfer and not before it starts.
    ASSERT_TRUE(runLoopUntil([&] { return !server.requestsTo("/slow.txt").empty(); }));
    // openUrl was given a raw pointer to this window and has to notice its destruction before
    // using it again.
    window.reset();
    // Matches the reply's delay of 1000 ms on the fake clock, so the late answer arrives without a
    // real wait.
    clock.advance(1000);
    runTask(std::move(task));
    EXPECT_TRUE(launcher.requests.empty());
    // The download still ran to its end.
    EXPECT_TRUE(QFile::exists(cachePath(url("/slow.txt"), "slow.txt")));
}

TEST_F(FileOpenTest, MessageLocalPathIsUsedOnlyWhereThisDeviceCreatedIt) {
    QTemporaryDir dir;
    const QString local = dir.filePath("mine.pdf");
    // An existing file whose name Windows reserves for a device.
    const QString reserved = dir.filePath("nul.txt");
    // Both files really exist, so turning down "nul.txt" must come from its name and not from a
    // failed lookup.
    for (const QString &path : {local, reserved}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("local");
    }
    server.on("GET", "/remote.pdf", ScriptedReply::text(200, "remote"));
    struct Case {
        const char *label;
        std::string id;
        std::optional<QString> signedIn;
        std::string filePath;
        bool usesLocal;
    };
    // The "sent-1" rows vary the signed-in user around the one accepted combination, and
    // "merged-1" varies only the message id. The "sent-2" rows have the right user and a path
    // recorded as sent from here, so what rules them out is the path itself.
    const Case cases[] = {
        {"sent from this device", "sent-1", "me", local.toStdString(), true},
        // A merged history names the signed-in user as the sender of whatever it carries.
        {"another message naming the same file", "merged-1", "me", local.toStdString(), false},
        {"another user signed in", "sent-1", "you", local.toStdString(), false},
        {"signed out", "sent-1", std::nullopt, local.toStdString(), false},
        {"network share", "sent-2", "me", "//server/share/mine.pdf", false},
        {"network share, backslashes", "sent-2", "me", "\\\\server\\share\\mine.pdf", false},
        {"device namespace", "sent-2", "me", "\\\\.\\PhysicalDrive0", false},
        {"Unix device", "sent-2", "me", "/dev/zero", false},
        {"kernel file that exists", "sent-2", "me", "/proc/self/status", false},
        {"existing file with a device name", "sent-2", "me", reserved.toStdString(), false},
        {"Windows device name", "sent-2", "me", "C:/work/nul.txt", false},
        {"relative path", "sent-2", "me", "mine.pdf", false},
        {"missing file", "sent-2", "me", dir.filePath("gone.pdf").toStdString(), false},
        {"a folder", "sent-2", "me", dir.path().toStdString(), false},
    };
    // This device sent "sent-1" with the file, and "sent-2" naming every other path.
    testing_support::FakePrefs prefs;
    auto sent = [](const std::string &id, const std::string &path) {
        chatcore::Message m;
        m.clientMsgID = id;
        m.fileElem = chatcore::FileElem{};
        m.fileElem->filePath = path;
        return m;
    };
    media_test::markSentHere(prefs, sent("sent-1", local.toStdString()));
    for (const Case &c : cases)
        if (c.id == "sent-2") media_test::markSentHere(prefs, sent("sent-2", c.filePath));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ImService::I().userID = c.signedIn;
        launcher.requests.clear();
        QDir(FileOpen::_root()).removeRecursively();
        chatcore::Message m;
        m.clientMsgID = c.id;
        m.contentType = 105;
        // The sender is "me" in every row, including those that must not use the local file, so
        // this field alone cannot be what grants access to it.
        m.sendID = "me";
        m.fileElem = chatcore::FileElem{};
        m.fileElem->filePath = c.filePath;
        m.fileElem->sourceUrl = url("/remote.pdf").toStdString();
        m.fileElem->fileName = "remote.pdf";
        runTask(FileOpen::open(window.get(), m));
        // A local path that is turned down is no error: the file is fetched from its source
        // address and the cached copy is opened.
        const QString expected = c.usesLocal ? local : cachePath(url("/remote.pdf"), "remote.pdf");
        EXPECT_EQ(launcher.targetsOf(Kind::file), std::vector<QString>{expected});
    }
}

TEST(FileOpenNames, SafeNameCleansAndBoundsNames) {
    // 200 characters shrink to 110 a's plus the ten digits, and 154 to 116 b's plus ".pdf". Both
    // results are 120 long and are cut in the middle, which keeps the extension.
    const QString long200 = QString(190, 'a') + "0123456789";
    struct Case {
        std::optional<QString> in;
        QString out;
    };
    // Each forbidden or control character becomes one underscore. Trailing dots and blanks go
    // before the device check, so "nul." ends as "_nul", and a name with nothing left becomes
    // "file". The device check ignores case and looks at the part before the first dot:
    // "aux.tar.gz" is prefixed, while "console.txt" and "com10.txt" are not.
    const Case cases[] = {
        {std::nullopt, "file"},
        {"", "file"},
        {"   ", "file"},
        {"report.pdf", "report.pdf"},
        {"  padded.txt  ", "padded.txt"},
        {"a/b\\c:d*e?f\"g<h>i|j.txt", "a_b_c_d_e_f_g_h_i_j.txt"},
        {QString("tab\tnl\ncr\r") + QChar(0) + QChar(0x1F) + ".txt", "tab_nl_cr___.txt"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/ : *", "_ _ _"},
        {"文件 名.docx", "文件 名.docx"},
        {long200, QString(110, 'a') + "0123456789"},
        {QString(150, 'b') + ".pdf", QString(116, 'b') + ".pdf"},
        // Names Windows reserves for devices, and trailing dots and blanks it drops.
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"Com1.log", "_Com1.log"},
        {"lpt9", "_lpt9"},
        {"aux.tar.gz", "_aux.tar.gz"},
        {"console.txt", "console.txt"},
        {"com10.txt", "com10.txt"},
        {"name...", "name"},
        {"name. . ", "name"},
        {"...", "file"},
        {"nul.", "_nul"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.value_or("<none>").toStdString());
        const QString got = FileOpen::_safeName(c.in);
        EXPECT_EQ(got, c.out);
        EXPECT_LE(got.size(), FileOpen::kMaxNameLength);
    }
}

TEST(FileOpenNames, CacheFolderNameIsAStableHashAndTheLength) {
    struct Case {
        QString address;
        QString folder;
    };
    // FNV-1a (32 bit) of the UTF-8 text: fixed values, so the folder is found again after a
    // restart. Lower-case hex without leading zeros.
    const Case cases[] = {
        {"", "811c9dc5_0"},
        {"a", "e40c292c_1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(FileOpen::_folderName(c.address), c.folder);
    }
    const QString a = FileOpen::_folderName("https://x.test/a/1.pdf");
    const QString b = FileOpen::_folderName("https://x.test/a/2.pdf");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith("_22"));
    EXPECT_TRUE(FileOpen::_folderName("https://x.test/文件").endsWith("_17"))
        << "the length counts characters";
    EXPECT_FALSE(FileOpen::_folderName("a").startsWith("0"));
    EXPECT_EQ(FileOpen::_folderName("https://x.test/0"), FileOpen::_folderName("https://x.test/0"));
}

TEST(FileOpenCache, LivesInAPrivateFolderOfTheUser) {
    const QString root = FileOpen::_root();
    EXPECT_TRUE(root.endsWith("/chat_files"));
    EXPECT_FALSE(root.startsWith(platform::Paths::temporary() + "/"));
    EXPECT_TRUE(root.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    const auto perms = QFileInfo(root).permissions();
    EXPECT_TRUE(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner) &&
                perms.testFlag(QFileDevice::ExeOwner));
    EXPECT_FALSE(perms &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // Loosened by someone else, it is made private again.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    // Called for its side effect: each call sets the permissions of an existing folder again. The
    // next line builds a new QFileInfo because the earlier one describes the state before.
    FileOpen::_root();
    EXPECT_FALSE(QFileInfo(root).permissions() & QFileDevice::ReadOther);
}

TEST(FileOpenCache, CleanOldRemovesOnlyEntriesOlderThanSevenDays) {
    FakeClock clock;
    const QString root = FileOpen::_root();
    QDir(root).removeRecursively();
    FileOpen::_root();
    const std::int64_t day = 24LL * 3600 * 1000;
    struct Case {
        const char *name;
        std::int64_t ageMs;
        bool folder;
        bool kept;
    };
    // The limit is 604,800,000 ms. One minute less is kept and one minute more is removed; that
    // minute also absorbs the milliseconds setModified cuts off. Loose files follow the same limit
    // as folders.
    const Case cases[] = {
        {"fresh", 0, true, true},
        {"six_days", 6 * day, true, true},
        {"just_inside", 7 * day - 60'000, true, true},
        {"just_outside", 7 * day + 60'000, true, false},
        {"month", 30 * day, true, false},
        {"loose_old_file", 8 * day, false, false},
        {"loose_new_file", day, false, true},
        // Modified in the future (clock change): kept.
        {"future", -day, true, true},
    };
    for (const Case &c : cases) {
        const QString path = root + "/" + c.name;
        if (c.folder) {
            // The nested content makes the folder non-empty, so removing it has to be recursive.
            ASSERT_TRUE(QDir().mkpath(path + "/inner"));
            QFile inner(path + "/inner/f.bin");
            ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
            inner.write("x");
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // Set last, because creating something in a folder or writing to a file renews its
        // modification time. Only the top entry is dated, and the age is measured against the fake
        // clock.
        setModified(path, clock.now() - c.ageMs);
    }
    runTask(FileOpen::cleanOld());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFileInfo::exists(root + "/" + c.name), c.kept);
    }
}

} // namespace
