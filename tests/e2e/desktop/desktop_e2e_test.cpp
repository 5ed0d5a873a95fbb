// The real program, two instances with profiles of their own, against the local service stack
// on a virtual X display: signing in by typing, the conversation list, opening a conversation, a
// restart that restores the session, the server going away and coming back, and a chat opened
// from the contacts tab. Screenshots of every step are kept in the build folder
// (e2e-artefacts/).
//
// Messages here come from a third demo user through the IM gateway, and what the program does is
// checked through the screen's pixels and the server's state.

#include "localstack/common/json.h"
#include "localstack/server/database.h"
#include "localstack/server/im_store.h"
#include "tests/e2e/desktop/x_session.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using localstack::Json;

namespace {

constexpr int kScreenW = 2560;
constexpr int kScreenH = 800;
// Where each instance's window is put, and where its widgets are inside the 1120x760 window.
// Signed in, the window is wide enough for the desktop shell: the rail (68 px), a divider, the
// list pane (340 px), the splitter (6 px) and the content pane from x 415 on.
constexpr int kWindowXOfB = 1280;
const QPoint kAccountField(560, 334);
const QPoint kPasswordField(560, 417);
const QPoint kSignInButton(560, 560);
const QPoint kAllowButton(560, 358);
const QRect kListArea(69, 40, 340, 700);
// The content pane: the placeholder, later the open conversation.
const QRect kContentArea(427, 40, 680, 700);
// The first conversation row of the list pane, below the search field, the announcement banner
// and the announcements row.
const QPoint kFirstConversation(240, 240);
// The unread badge at the right end of the first conversation row's second line.
const QRect kFirstRowBadge(345, 240, 62, 30);
// The start of the composer's text field in the conversation of the content pane, where typed
// text shows.
const QPoint kComposerField(595, 715);
// The message list of the conversation in the content pane.
const QRect kChatArea(427, 60, 680, 600);
// The rail's conversations and contacts items, and the first colleague of the contacts list
// (under the organisation chart, group chat and my groups entries and the first section header).
const QPoint kChatsItem(34, 100);
const QPoint kContactsTab(34, 158);
const QPoint kFirstColleague(240, 337);
// The search field at the top of the conversation list.
const QRect kSearchField(81, 56, 316, 40);
// The narrow home of a window under 760 px: its bottom tab bar, where the rail is not.
constexpr int kNarrowWidth = 700;
const QRect kNarrowTabBar(0, 708, 700, 52);

bool waitUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The pixels of the unread badges' red inside `rect`.
int redPixels(const QImage &img, const QRect &rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            n += qRed(p) > 170 && qGreen(p) < 110 && qBlue(p) < 110 ? 1 : 0;
        }
    return n;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The server program with its output kept, so that steps can wait for its log lines.
class ServerProcess {
public:
    void start(const QString &dataDir, quint16 port) {
        _log.clear();
        _p = std::make_unique<QProcess>();
        _p->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(_p.get(), &QProcess::readyRead, [this] { _log += _p->readAll(); });
        _p->start(SARN_E2E_SERVER, {"--port", QString::number(port), "--data-dir", dataDir});
    }
    void stop() {
        if (!_p) return;
        _p->terminate();
        if (!_p->waitForFinished(10'000)) _p->kill();
        _p->waitForFinished(2000);
        _p.reset();
    }
    ~ServerProcess() { stop(); }
    int count(const QByteArray &needle) const { return int(_log.count(needle)); }
    bool waitFor(const QByteArray &needle, int times, int ms) {
        return waitUntil([&] { return count(needle) >= times; }, ms);
    }
    const QByteArray &log() const { return _log; }

private:
    std::unique_ptr<QProcess> _p;
    QByteArray _log;
};

// A demo user speaking to the IM gateway directly, as another client would.
class GatewayClient {
public:
    bool signIn(const QString &base, const QString &email, const QString &password) {
        QNetworkAccessManager net;
        QNetworkRequest req(QUrl(base + "/account/login"));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const Json body = {
            {"email", email.toStdString()},
            {"password", QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5)
                             .toHex()
                             .toStdString()}};
        QNetworkReply *reply = net.post(req, QByteArray::fromStdString(body.dump()));
        waitUntil([&] { return reply->isFinished(); }, 20'000);
        const Json r = localstack::parseJson(reply->readAll().toStdString());
        reply->deleteLater();
        if (!r.is_object() || r.value("errCode", -1) != 0) return false;
        _user = QString::fromStdString(r["data"]["userID"].get<std::string>());
        const QString token = QString::fromStdString(r["data"]["imToken"].get<std::string>());
        QObject::connect(&_ws, &QWebSocket::textMessageReceived, [this](const QString &t) {
            _frames.push_back(localstack::parseJson(t.toStdString()));
        });
        _ws.open(QUrl(QString(base).replace("http:", "ws:") + "/im?userID=" + _user +
                      "&token=" + token));
        return waitUntil([&] { return !_frames.empty(); }, 20'000) &&
               _frames.front().value("push", std::string()) == "welcome";
    }
    bool send(const QString &to, const std::string &text) {
        const int id = ++_id;
        const Json frame = {
            {"id", id},
            {"op", "sendMessage"},
            {"args",
             {{"userID", to.toStdString()},
              {"message",
               {{"clientMsgID", "e2e_" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + "_" +
                                    std::to_string(id)},
                {"contentType", 101},
                {"textElem", {{"content", text}}}}}}}};
        _ws.sendTextMessage(QString::fromStdString(frame.dump()));
        return waitUntil(
            [&] {
                for (const auto &f : _frames)
                    if (f.value("id", 0) == id) return f.value("ok", false);
                return false;
            },
            20'000);
    }

private:
    QWebSocket _ws;
    QString _user;
    std::vector<Json> _frames;
    int _id = 0;
};

class DesktopE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(SARN_E2E_ARTEFACTS);
        x = std::make_unique<e2e::XSession>(kScreenW, kScreenH);
        ASSERT_TRUE(x->running()) << "Xvfb did not start";
        port = freePort();
        serverDir = dir.filePath("server");
        server.start(serverDir, port);
        ASSERT_TRUE(server.waitFor("listening", 1, 60'000)) << server.log().toStdString();
        QFile pw(serverDir + "/demo-password.txt");
        ASSERT_TRUE(pw.open(QIODevice::ReadOnly));
        password = QString::fromUtf8(pw.readAll()).trimmed();
    }
    void TearDown() override {
        for (auto &[name, p] : apps)
            stopApp(name);
        server.stop();
        x.reset();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // Starts the program with the profile `name` and puts its window at `windowX`.
    QString startApp(const QString &name, int windowX) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = dir.filePath(name);
        QDir().mkpath(home);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("XDG_RUNTIME_DIR", home + "/run");
        QDir().mkpath(home + "/run");
        QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        env.insert("DISPLAY", x->display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        // The positions below are those of the Chinese interface.
        env.insert("LC_ALL", "zh_CN.UTF-8");
        env.insert("LANG", "zh_CN.UTF-8");
        env.remove("LANGUAGE");
        env.insert("SARN_LOCAL_STACK_PORT", QString::number(port));
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(dir.filePath(name + ".log"), QIODevice::Append);
        p->start(SARN_E2E_PROGRAM, {});
        if (!p->waitForStarted(10'000)) return {};
        QStringList known;
        for (const auto &[other, w] : windows_)
            if (other != name) known << w;
        const QString window = x->newWindow("Sarn Me", known, 60'000);
        apps[name] = std::move(p);
        if (!window.isEmpty()) {
            x->xdo({"windowmove", "--sync", window, QString::number(windowX), "0"});
            windowX_[name] = windowX;
            windows_[name] = window;
        }
        return window;
    }
    void stopApp(const QString &name) {
        auto it = apps.find(name);
        if (it == apps.end() || !it->second) return;
        it->second->terminate();
        if (!it->second->waitForFinished(15'000)) it->second->kill();
        it->second->waitForFinished(2000);
        it->second.reset();
    }

    QImage shot(const QString &step) {
        const QImage img = x->screenshot();
        img.save(QStringLiteral(SARN_E2E_ARTEFACTS) + "/" + step + ".png");
        return img;
    }
    // A light pixel at a window position: the sign-in, consent and home pages are light, the
    // start screen dark.
    bool lightAt(const QImage &img, const QString &name, QPoint p) const {
        if (img.isNull()) return false;
        return qGray(img.pixel(windowX_.at(name) + p.x(), p.y())) > 200;
    }
    bool waitForLight(const QString &name, QPoint p, int ms) {
        return waitUntil([&] { return lightAt(x->screenshot(), name, p); }, ms);
    }
    QRect listOf(const QString &name) const { return kListArea.translated(windowX_.at(name), 0); }
    QRect contentOf(const QString &name) const {
        return kContentArea.translated(windowX_.at(name), 0);
    }

    // Clicks a text field and types `text`, again (after clearing it) while the field's picture
    // does not change.
    bool typeInto(const QString &name, const QString &window, QPoint field, const QString &text) {
        const QRect area =
            QRect(field.x() - 130, field.y() - 8, 260, 16).translated(windowX_.at(name), 0);
        for (int attempt = 0; attempt < 3; ++attempt) {
            x->click(window, field.x(), field.y());
            x->click(window, field.x(), field.y());
            x->key("ctrl+a");
            x->key("BackSpace");
            const QImage empty = x->screenshot();
            x->type(text);
            if (waitUntil([&] { return e2e::difference(empty, x->screenshot(), area) > 0.02; },
                          5000))
                return true;
        }
        return false;
    }

    // Signs in on the sign-in page as a person would: click, type, press the button; then allows
    // translation on the consent page that follows a first sign-in.
    void signIn(const QString &name, const QString &window, const QString &userID,
                const QString &email, const QString &step) {
        ASSERT_TRUE(waitForLight(name, kAccountField, 60'000)) << "no sign-in page";
        const int before = server.count("gateway: " + userID.toUtf8() + " connected");
        // Without a window manager the first click only gives the window the input focus, and
        // on a loaded machine keys can arrive before the field has it: each field is typed
        // into until the screen shows that it took the text.
        x->xdo({"windowfocus", "--sync", window});
        ASSERT_TRUE(typeInto(name, window, kAccountField, email)) << "the account never showed";
        ASSERT_TRUE(typeInto(name, window, kPasswordField, password))
            << "the password never showed";
        shot(step + "-typed");
        x->click(window, kSignInButton.x(), kSignInButton.y());
        ASSERT_TRUE(
            server.waitFor("gateway: " + userID.toUtf8() + " connected", before + 1, 60'000))
            << server.log().toStdString();
        const int consents = server.count("PUT /v1/me/translation-consent 200");
        ASSERT_TRUE(server.waitFor("GET /v1/me/translation-consent 200", 1, 30'000));
        waitUntil([] { return false; }, 1500); // the page replaces the sign-in page
        shot(step + "-consent");
        x->click(window, kAllowButton.x(), kAllowButton.y());
        ASSERT_TRUE(server.waitFor("PUT /v1/me/translation-consent 200", consents + 1, 30'000));
    }

    // B's unread count in the conversation with `peer`, as the server holds it.
    std::int64_t unreadOf(const QString &user, const QString &peer) {
        localstack::Database db(serverDir + "/localstack.db");
        localstack::ImStore im(db, [] { return QDateTime::currentMSecsSinceEpoch(); });
        return im
            .conversationRecord(
                user, localstack::ImStore::singleConversationID(user, peer))["unreadCount"]
            .get<std::int64_t>();
    }

    // Whether the conversation of `a` and `b` holds a message with `text`, as the server keeps it.
    bool serverHolds(const QString &a, const QString &b, const std::string &text) {
        localstack::Database db(serverDir + "/localstack.db");
        localstack::ImStore im(db, [] { return QDateTime::currentMSecsSinceEpoch(); });
        const std::string page =
            im.history(a, localstack::ImStore::singleConversationID(a, b), QString(), 20, false)
                .dump();
        return page.find(text) != std::string::npos;
    }

    QTemporaryDir dir;
    std::unique_ptr<e2e::XSession> x;
    ServerProcess server;
    QString serverDir;
    quint16 port = 0;
    QString password;
    std::map<QString, std::unique_ptr<QProcess>> apps;
    std::map<QString, int> windowX_;
    std::map<QString, QString> windows_;
};

} // namespace

TEST_F(DesktopE2eTest,
       TwoUsersSignInTheListFollowsTheSessionSurvivesRestartsAndOutagesAndContactsOpenChats) {
    // Sign-in: both instances, by typing.
    const QString winA = startApp("a", 0);
    ASSERT_FALSE(winA.isEmpty()) << "no window of instance A";
    const QString winB = startApp("b", kWindowXOfB);
    ASSERT_FALSE(winB.isEmpty()) << "no window of instance B";
    signIn("a", winA, "10001", "zhang.wei@demo.local", "01-a-sign-in");
    signIn("b", winB, "10002", "li.na@demo.local", "02-b-sign-in");
    ASSERT_TRUE(waitUntil([&] { return lightAt(x->screenshot(), "b", {40, 60}); }, 20'000));
    waitUntil([] { return false; }, 2000);
    const QImage homes = shot("03-both-home");

    // The conversation list: a message to B shows up there with its unread count, its
    // conversation on top with the unread badge.
    const QRect badgeOfB = kFirstRowBadge.translated(kWindowXOfB, 0);
    EXPECT_EQ(redPixels(homes, badgeOfB), 0) << "B's first conversation has nothing unread yet";
    GatewayClient anna;
    ASSERT_TRUE(anna.signIn(base(), "anna@demo.local", password));
    const std::int64_t unreadBefore = unreadOf("10002", "10004");
    ASSERT_TRUE(anna.send("10002", "Hello Li Na, the e2e test says hi"));
    EXPECT_EQ(unreadOf("10002", "10004"), unreadBefore + 1);
    ASSERT_TRUE(waitUntil(
        [&] { return e2e::difference(homes, x->screenshot(), listOf("b")) > 0.0005; }, 20'000))
        << "B's conversation list did not change";
    ASSERT_TRUE(waitUntil([&] { return redPixels(x->screenshot(), badgeOfB) > 30; }, 20'000))
        << "the new message's conversation is not on top with its unread badge";
    const QImage afterMessage = shot("04-b-list-new-message");
    EXPECT_LT(e2e::difference(homes, afterMessage, listOf("a")), 0.0005)
        << "A's list is not concerned";

    // B opens the conversation, newest first in the list: the chat shows in the content pane
    // beside the list, and the conversation is read on the server.
    x->click(winB, kFirstConversation.x(), kFirstConversation.y());
    ASSERT_TRUE(waitUntil([&] { return unreadOf("10002", "10004") == 0; }, 20'000))
        << "opening the chat did not mark it read";
    waitUntil([] { return false; }, 1500);
    const QImage chatOpen = shot("04b-b-chat-open");
    EXPECT_GT(e2e::difference(afterMessage, chatOpen, contentOf("b")), 0.05)
        << "the conversation did not open in the content pane";

    // Restart: A comes back to its home without typing the password.
    const int logins = server.count("POST /account/login 200");
    const int connects = server.count("gateway: 10001 connected");
    stopApp("a");
    const QString winA2 = startApp("a", 0);
    ASSERT_FALSE(winA2.isEmpty());
    ASSERT_TRUE(server.waitFor("gateway: 10001 connected", connects + 1, 60'000))
        << "the stored session was not restored";
    EXPECT_EQ(server.count("POST /account/login 200"), logins) << "nobody typed a password";
    ASSERT_TRUE(waitUntil([&] { return lightAt(x->screenshot(), "a", {40, 60}); }, 20'000));
    waitUntil([] { return false; }, 2000);
    const QImage restarted = shot("05-a-restarted-home");

    // The server goes away while A is signed in and comes back; a message sent meanwhile
    // reaches A's list.
    server.stop();
    waitUntil([] { return false; }, 2500);
    shot("06-a-server-gone");
    server.start(serverDir, port);
    ASSERT_TRUE(server.waitFor("listening", 1, 60'000));
    GatewayClient anna2;
    ASSERT_TRUE(anna2.signIn(base(), "anna@demo.local", password));
    const std::int64_t unreadA = unreadOf("10001", "10004");
    ASSERT_TRUE(anna2.send("10001", "Sent while you were away"));
    EXPECT_EQ(unreadOf("10001", "10004"), unreadA + 1);
    ASSERT_TRUE(server.waitFor("gateway: 10001 connected", 1, 30'000)) << "A did not reconnect";
    ASSERT_TRUE(waitUntil(
        [&] { return e2e::difference(restarted, x->screenshot(), listOf("a")) > 0.0005; }, 20'000))
        << "A's list did not take in the message";
    const QImage afterOutage = shot("07-a-after-outage");

    // Contacts: A finds Anna in the contacts tab and opens the chat with her from there; the
    // message that came during the outage is read on the server.
    x->click(winA2, kContactsTab.x(), kContactsTab.y());
    ASSERT_TRUE(waitUntil(
        [&] { return e2e::difference(afterOutage, x->screenshot(), listOf("a")) > 0.05; }, 20'000))
        << "the contacts tab did not show";
    waitUntil([] { return false; }, 1500);
    shot("08-a-contacts");
    EXPECT_EQ(unreadOf("10001", "10004"), unreadA + 1);
    x->click(winA2, kFirstColleague.x(), kFirstColleague.y());
    ASSERT_TRUE(waitUntil([&] { return unreadOf("10001", "10004") == 0; }, 20'000))
        << "the colleague's chat did not open from the contacts list";
    waitUntil([] { return false; }, 1500);
    shot("09-a-chat-from-contacts");
}

TEST_F(DesktopE2eTest, TextTypedInTheOpenConversationAndSentWithEnterReachesThePeer) {
    const QString winA = startApp("a", 0);
    ASSERT_FALSE(winA.isEmpty()) << "no window of instance A";
    const QString winB = startApp("b", kWindowXOfB);
    ASSERT_FALSE(winB.isEmpty()) << "no window of instance B";
    signIn("a", winA, "10001", "zhang.wei@demo.local", "20-a-sign-in");
    // Li Na writes first from another client, so that the conversation of A and B is the newest
    // in both lists; B's own sign-in then takes over her session.
    {
        GatewayClient lina;
        ASSERT_TRUE(lina.signIn(base(), "li.na@demo.local", password));
        ASSERT_TRUE(lina.send("10001", "Are you there?"));
    }
    signIn("b", winB, "10002", "li.na@demo.local", "21-b-sign-in");
    ASSERT_TRUE(waitUntil([&] { return lightAt(x->screenshot(), "b", {40, 60}); }, 20'000));
    waitUntil([] { return false; }, 2000);
    shot("22-both-home");

    // Both open the conversation at the top of their lists.
    x->click(winA, kFirstConversation.x(), kFirstConversation.y());
    x->click(winB, kFirstConversation.x(), kFirstConversation.y());
    waitUntil([] { return false; }, 2500);
    const QImage open = shot("23-both-chat-open");

    // A types and presses Enter.
    const std::string text = "Typed by A and sent with Enter";
    x->xdo({"windowfocus", "--sync", winA});
    ASSERT_TRUE(typeInto("a", winA, kComposerField, QString::fromStdString(text)))
        << "the composer never showed the text";
    shot("24-a-typed");
    x->key("Return");
    ASSERT_TRUE(waitUntil([&] { return serverHolds("10001", "10002", text); }, 20'000))
        << "the text never reached the server";
    const QRect chatB = kChatArea.translated(kWindowXOfB, 0);
    ASSERT_TRUE(
        waitUntil([&] { return e2e::difference(open, x->screenshot(), chatB) > 0.0005; }, 20'000))
        << "B's open conversation did not show the message";
    shot("25-b-sees-it");

    // A switches the list pane to the contacts and back: the conversation stays open beside it.
    waitUntil([] { return false; }, 1000);
    const QImage chatA = shot("26-a-chat-open");
    x->click(winA, kContactsTab.x(), kContactsTab.y());
    ASSERT_TRUE(waitUntil([&] { return e2e::difference(chatA, x->screenshot(), kListArea) > 0.05; },
                          20'000))
        << "the contacts tab did not show";
    waitUntil([] { return false; }, 1000);
    const QImage contactsA = shot("27-a-contacts-beside-the-chat");
    EXPECT_LT(e2e::difference(chatA, contactsA, kChatArea), 0.01) << "the conversation went away";
    x->click(winA, kChatsItem.x(), kChatsItem.y());
    // The pointer leaves the rail, so that no tooltip of its items covers the pictures.
    x->xdo({"mousemove", "--window", winA, "700", "300"});
    ASSERT_TRUE(waitUntil([&] { return e2e::difference(chatA, x->screenshot(), kListArea) < 0.01; },
                          20'000))
        << "the conversation list did not come back as it was";
    const QImage backA = shot("28-a-back-to-the-list");
    EXPECT_LT(e2e::difference(chatA, backA, kChatArea), 0.01) << "the conversation went away";

    // Ctrl+K puts the focus in the search field: what is typed next filters the list, and the
    // composer does not get it.
    x->key("ctrl+k");
    x->type("zzzz");
    ASSERT_TRUE(waitUntil(
        [&] { return e2e::difference(backA, x->screenshot(), kSearchField) > 0.02; }, 10'000))
        << "the search field did not take the text";
    waitUntil([] { return false; }, 1000);
    const QImage searched = shot("29-a-ctrl-k-search");
    EXPECT_GT(e2e::difference(backA, searched, kListArea), 0.05) << "the list was not filtered";
    EXPECT_LT(e2e::difference(backA, searched, kChatArea), 0.01);
    x->key("ctrl+a");
    x->key("BackSpace");

    // Under 760 px the narrow home shows, with the open conversation as a full page; back at
    // 1120 px the shell comes back with the conversation in its content pane.
    const QRect window(0, 40, kNarrowWidth, 700);
    x->xdo({"windowsize", "--sync", winA, QString::number(kNarrowWidth), "760"});
    ASSERT_TRUE(
        waitUntil([&] { return e2e::difference(backA, x->screenshot(), window) > 0.2; }, 20'000))
        << "the window's layout did not change";
    waitUntil([] { return false; }, 1500);
    const QImage narrow = shot("30-a-narrow-chat");
    x->xdo({"windowsize", "--sync", winA, "1120", "760"});
    const QRect rail(0, 40, 68, 700);
    ASSERT_TRUE(
        waitUntil([&] { return e2e::difference(backA, x->screenshot(), rail) < 0.02; }, 20'000))
        << "the shell did not come back";
    waitUntil([] { return false; }, 1500);
    const QImage wideAgain = shot("31-a-wide-again");
    EXPECT_GT(e2e::difference(narrow, wideAgain, window), 0.2);
    EXPECT_LT(e2e::difference(backA, wideAgain, kChatArea), 0.05)
        << "the conversation is not in the content pane again";
}
