/*
 * Shared ground for the chat screen tests: builders for messages and history answers, and a
 * fixture that runs a real ChatPage against the fake IM core. SetUp signs in and scripts the
 * core's answers before a page exists, open then creates and shows the page, and settle drives the
 * fake clock and the Qt event loop so that the effects can be read. The readers reduce message
 * lists to client ids, which keeps expectations short.
 */
#pragma once

#include "app/chat/chat_list.h"
#include "app/chat/chat_page.h"
#include "app/chat/chat_reactions.h"
#include "app/chat/composer/chat_composer.h"
#include "app/chat/multi_select.h"
#include "app/desktop/window_service.h"
#include "app/stores/drafts.h"
#include "kit/ui/virtual_list.h"
#include "tests/app/session/session_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

namespace chat_test {

using session_test::asJsonText;
using testing_support::FakeClock;
using testing_support::FakeImCore;

// Any sender other than u1 is treated as the peer writing to u1. Each step of `at` adds 1000 to
// the send time, so at = 3 gives 1765000003000 and larger values sort later.
inline chatcore::Message text(const std::string &id, const std::string &from,
                              const std::string &body, std::int64_t at = 0) {
    chatcore::Message m;
    m.clientMsgID = id;
    m.serverMsgID = "s-" + id;
    m.sendID = from;
    m.recvID = from == "u1" ? "u2" : "u1";
    m.contentType = 101;
    m.sessionType = 1;
    m.status = 2;
    m.senderNickname = from == "u1" ? "Ann" : "Bob";
    m.sendTime = 1'765'000'000'000LL + at * 1000;
    chatcore::TextElem e;
    e.content = body;
    m.textElem = e;
    return m;
}

// An IM core answer page of messages, oldest first.
inline std::string pageOf(const std::vector<chatcore::Message> &oldestFirst) {
    // Starts as an array so that no messages give [] and not null.
    kit::Value list = kit::Value::array();
    for (const auto &m : oldestFirst)
        list.push_back(m.toJson());
    return asJsonText(kit::Value{{"messageList", list}, {"isEnd", true}}.dump());
}

// Messages m<from>..m<to> from the peer u2, oldest first.
inline std::vector<chatcore::Message> run(int from, int to, const std::string &prefix = "m") {
    std::vector<chatcore::Message> out;
    // Every number divisible by 3 is sent by u1 and the others by u2: run(1, 3) gives m1 and m2
    // from u2 and m3 from u1, with rising send times. A range with to below from is empty.
    for (int i = from; i <= to; ++i)
        out.push_back(text(prefix + std::to_string(i), i % 3 == 0 ? "u1" : "u2",
                           "message " + std::to_string(i), i));
    return out;
}

template <typename List> std::vector<std::string> idsOf(const List &list) {
    std::vector<std::string> out;
    // A message without a client id shows as "-", so it still takes its place in the list.
    for (const auto &m : list)
        out.push_back(m.clientMsgID.value_or("-"));
    return out;
}

// The conversation screen over the fake IM core of the session fixture, signed in as u1.
class ChatPageTest : public session_test::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        signIn();
        answer("getConversationIDBySessionType", FakeImCore::sync, 0, R"("si_u1_u2")");
        answer("getBlacklist", FakeImCore::sync, 0, asJsonText("[]"));
        answer("markConversationMessageAsRead", FakeImCore::sync, 0, "null");
        answer("setAppBadge", FakeImCore::sync, 0, "null");
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf({}));
        answer("getAdvancedHistoryMessageListReverse", FakeImCore::sync, 0, pageOf({}));
        // The service is shared by the whole process, so the value is set for each test and does
        // not depend on what ran before.
        sarn::WindowService::I().active.setValue(true);
    }
    void TearDown() override {
        // The page goes first, then the work it left queued runs while the session fixture still
        // stands, and only then is that taken down.
        page.reset();
        settle();
        SessionTest::TearDown();
    }

    void open(const QString &title, std::optional<QString> user, std::optional<QString> group) {
        // On a second call the new page is built before the old one is destroyed, so both exist
        // for a moment.
        page = std::make_unique<sarn::ChatPage>(title, user, group);
        page->resize(480, 680);
        page->show();
        settle();
    }
    void openPeer() { open("Bob", QString("u2"), std::nullopt); }

    // Runs queued work and due zero-delay timers until nothing moves.
    void settle() {
        // A round can queue work for the next one, hence the repetition. The count is fixed, so a
        // timer that keeps re-arming itself cannot hang the test.
        for (int i = 0; i < 6; ++i) {
            FakeClock::flush();
            clock.advance(0);
            QApplication::processEvents();
        }
    }

    std::vector<std::string> held() const { return idsOf(page->messages()); }
    // Whether the placeholder with this client id keeps a send action for its retry.
    bool hasRetry(const std::string &clientMsgID) const {
        chatcore::Message m;
        m.clientMsgID = clientMsgID;
        return page->rows().retryAction(m).has_value();
    }
    std::vector<std::string> shown() const { return idsOf(page->shown()); }

    QString labelText(const char *name) const {
        auto *l = page->findChild<QLabel *>(name);
        // Reads the fullText property, not the text on display. A missing label and an unset
        // property both give an empty string.
        return l ? l->property("fullText").toString() : QString();
    }
    QPushButton *button(const char *name) const { return page->findChild<QPushButton *>(name); }

    // Writes the screen to the build folder as a test artefact and checks it was drawn.
    void snapshot(const QString &name) {
        const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
        QDir().mkpath(dir);
        const QImage image = page->grab().toImage();
        // ASSERT leaves only this function; the calling test goes on.
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(dir + "/" + name + ".png"));
    }

    // Null until open is called, and the helpers above use it unchecked, so a test has to open a
    // page first.
    std::unique_ptr<sarn::ChatPage> page;
};

} // namespace chat_test
