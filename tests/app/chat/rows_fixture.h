/*
 * Gives message rows a screen to live on without the real conversation page. The fixture signs in
 * "me", shows a window with a navigator and a page, and puts rows on that page bound to a
 * FakeHost. Rows read messages and flags from the host's public fields, which a test sets before
 * it creates a row, and their requests end up in the host's lists and counters for the test to
 * compare. The window owns page and rows, and it must go before the host.
 */
#pragma once

// A small conversation screen for the message rows: it holds the state the rows read and records
// every call the rows make into the rest of the screen.

#include "app/chat/rows/double_tap_gate.h"
#include "app/chat/rows/local_media.h"
#include "app/chat/rows/message_row.h"
#include "app/chat/rows/row_host.h"
#include "app/services.h"
#include "app/session/im_service.h"
#include "app/ui/theme.h"
#include "kit/ui/navigator.h"
#include "testing/fake_clock.h"
#include "testing/fake_launcher.h"

#include <QApplication>
#include <QSet>
#include <QVBoxLayout>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rows_test {

using chatcore::Message;

// Builds messages tersely: `msg("c1", "peer", 101)`.
inline Message msg(const std::string &id, const std::string &sender, std::int64_t type,
                   std::int64_t sendTime = 1'765'000'000'000LL) {
    // msg("c1", "peer", 101) gives server id "s_c1", the text "hello c1" and status 2, the one
    // canReact asks for. Other types get no content element, so the caller has to fill it in.
    Message m;
    m.clientMsgID = id;
    m.serverMsgID = "s_" + id;
    m.sendID = sender;
    m.contentType = type;
    m.sendTime = sendTime;
    m.status = 2;
    if (type == 101) m.textElem = chatcore::TextElem{std::string("hello ") + id};
    return m;
}

// Starts as a chat with one peer: user is set and group is empty. setStatus and removeMessage also
// change the held messages; the other requests are only recorded.
class FakeHost : public sarn::ChatRowHost {
public:
    explicit FakeHost(QWidget *screen) : _screen(screen) {}

    std::optional<QString> user = QStringLiteral("peer");
    std::optional<QString> group;
    QString shownTitle = QStringLiteral("Peer");
    std::vector<Message> messages;
    // `messages` as the rows read them, refilled on every read.
    mutable sarn::ShownMessages _shownView;
    QSet<QString> revoked, readIds;
    // Keyed by the server id, as in "s_c1", whereas revoked goes by the client id.
    std::map<QString, QString> translations;
    std::map<QString, int> states;
    kit::ValueNotifier<std::optional<QString>> hover;
    sarn::DoubleTapGate gate;
    std::map<std::string, sarn::SendAction> actions;
    bool reactions = true;
    int width = 1000;

    // What the rows asked for.
    std::vector<std::pair<std::string, QPoint>> longPresses;
    std::vector<std::string> emojiReplies, translates, gotos, removed;
    std::vector<std::pair<std::string, std::int64_t>> statuses;
    std::vector<std::pair<Message, sarn::SendAction>> sends;
    int joins = 0, redraws = 0;

    std::optional<QString> userID() const override { return user; }
    std::optional<QString> groupID() const override { return group; }
    QString title() const override { return shownTitle; }
    QWidget *screen() override { return _screen; }
    const sarn::ShownMessages &shown() const override {
        // Tests change messages directly and tell nobody, so the view is refilled on each call. A
        // reference kept from an earlier call sees the new content.
        _shownView.assign(messages);
        return _shownView;
    }
    bool isRevoked(const QString &id) const override { return revoked.contains(id); }
    bool isReadId(const QString &id) const override { return readIds.contains(id); }
    std::optional<QString> translation(const QString &serverID) const override {
        auto it = translations.find(serverID);
        if (it == translations.end()) return std::nullopt;
        return it->second;
    }
    int transState(const QString &serverID) const override {
        auto it = states.find(serverID);
        // An id without an entry is in state 0.
        return it == states.end() ? 0 : it->second;
    }
    kit::ValueNotifier<std::optional<QString>> &hoverId() override { return hover; }
    sarn::DoubleTapGate &tapGate() override { return gate; }
    std::optional<sarn::SendAction> retryAction(const Message &m) const override {
        auto it = actions.find(m.clientMsgID.value_or(""));
        if (it == actions.end()) return std::nullopt;
        return it->second;
    }
    // Has to match the id that SetUp gives to ImService, or host and service would disagree about
    // who is signed in.
    bool mine(const Message &m) const override { return m.sendID == std::string("me"); }
    bool canReact(const Message &m) const override {
        return reactions && !mine(m) && m.status == 2 && !revoked.contains(id(m));
    }
    void onLongPress(const Message &m, QPoint pos) override {
        longPresses.emplace_back(m.clientMsgID.value_or(""), pos);
    }
    void emojiReply(const Message &m) override {
        emojiReplies.push_back(m.clientMsgID.value_or(""));
    }
    void translate(const Message &m) override { translates.push_back(m.clientMsgID.value_or("")); }
    void joinGroupCall() override { ++joins; }
    void gotoMessage(const Message &m) override { gotos.push_back(m.clientMsgID.value_or("")); }
    void sendWithPlaceholder(const Message &m, sarn::SendAction a) override {
        sends.emplace_back(m, std::move(a));
    }
    void setStatus(const Message &m, std::int64_t status) override {
        statuses.emplace_back(m.clientMsgID.value_or(""), status);
        // The held entry changes as well, so a row that is bound again reads the new status. No
        // redraw is triggered here.
        for (auto &held : messages)
            if (held.clientMsgID == m.clientMsgID) held.status = status;
    }
    void removeMessage(const Message &m) override {
        removed.push_back(m.clientMsgID.value_or(""));
        // Entries are compared as whole messages and not by id.
        std::erase_if(messages, [&](const Message &held) { return held == m; });
    }
    void redraw() override { ++redraws; }
    int windowWidth() const override { return width; }

    static QString id(const Message &m) {
        return QString::fromStdString(m.clientMsgID.value_or(""));
    }

private:
    QWidget *_screen;
};

// A shown window holding a navigator whose first page is the screen, the signed-in user "me",
// the fake clock and launcher, and local pictures read by a reader the test controls.
class RowsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // ImService is shared by the whole process, so TearDown has to clear both values again.
        sarn::ImService::I().userID = QStringLiteral("me");
        sarn::ImService::I().nickname = QStringLiteral("Me");
        // Drops what an earlier test may have left, so pictures start unread.
        sarn::Services::I().drop<sarn::LocalMedia>();
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new kit::Navigator(window.get());
        layout->addWidget(nav);
        screen = new QWidget;
        screen->setObjectName(QStringLiteral("page"));
        // The page belongs to the navigator from here on; screen is only a borrowed pointer.
        kit::launch(nav->push(screen));
        window->show();
        host = std::make_unique<FakeHost>(screen);
    }
    void TearDown() override {
        // This only forgets the pointers. The rows are children of the page and are deleted with
        // the window.
        rows.clear();
        // The rows go before the state they read, as on the real screen.
        window.reset();
        host.reset();
        sarn::Services::I().drop<sarn::LocalMedia>();
        sarn::ImService::I().userID.reset();
        sarn::ImService::I().nickname.clear();
        // Local pictures still being read on the pool deliver before the test ends.
        QThreadPool::globalInstance()->waitForDone();
        // Must follow the wait: the pool threads post their results to this thread, and only now
        // have all of them been posted.
        testing_support::FakeClock::flush();
    }

    // A row bound to entry `index`, laid out at the window's width on the screen.
    sarn::MessageRow *row(int index) {
        auto *r = new sarn::MessageRow(screen);
        r->bind(*host, index);
        const int w = screen->width();
        // There is no layout on the page to size the row, so its height is worked out from the
        // width by hand.
        r->setGeometry(0, 0, w, r->heightForWidth(w));
        r->show();
        rows.emplace_back(r);
        // Lets work queued by binding and showing run, so the test gets a settled row.
        testing_support::FakeClock::flush();
        return r;
    }

    // Declared first and so destroyed last, after the widgets that may still have timers on it.
    testing_support::FakeClock clock;
    testing_support::FakeLauncher launcher;
    std::unique_ptr<QWidget> window;
    kit::Navigator *nav = nullptr;
    QWidget *screen = nullptr;
    std::unique_ptr<FakeHost> host;
    // Each entry turns null if its row is deleted early.
    std::vector<QPointer<sarn::MessageRow>> rows;
};

} // namespace rows_test
