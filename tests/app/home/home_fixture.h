/*
 * Gives tests of both home layouts a signed-in user and a conversation list they can rewrite at
 * will. A test describes conversations as Conv values; list() turns them into JSON, scripts that
 * as the IM core's answer and runs a real refresh, so widgets learn of the change through the
 * service. The remaining helpers read back recorded requests, the snack bar and the open menu.
 * Derived fixtures call this SetUp first and this TearDown last.
 */
#pragma once

#include "app/home/chats_tab.h"
#include "app/home/conversation_delegate.h"
#include "app/home/conversation_model.h"
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "app/open_router.h"
#include "app/stores/drafts.h"
#include "kit/ui/snack_bar.h"
#include "tests/app/account/account_fixture.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>

#include <string>
#include <vector>

namespace home_test {

using account_test::AccountTest;
using testing_support::FakeClock;
using testing_support::FakeImCore;
using testing_support::runLoopUntil;
using testing_support::runTask;

// One conversation as the IM core lists it, written as JSON.
struct Conv {
    std::string id;
    std::string userID;
    std::string groupID;
    std::string showName;
    std::int64_t unread = 0;
    std::int64_t recvMsgOpt = 0;
    bool pinned = false;
    std::string text; // the last message's text; none when empty
    std::int64_t sendTime = 0;

    // The group id alone decides the type: 3 when it is set, otherwise 1. Optional fields that are
    // empty are left out instead of being written as empty strings.
    kit::Value json() const {
        kit::Value c = {{"conversationID", id},  {"conversationType", groupID.empty() ? 1 : 3},
                        {"unreadCount", unread}, {"recvMsgOpt", recvMsgOpt},
                        {"isPinned", pinned},    {"latestMsgSendTime", sendTime}};
        if (!userID.empty()) c["userID"] = userID;
        if (!groupID.empty()) c["groupID"] = groupID;
        if (!showName.empty()) c["showName"] = showName;
        // The last message is stored as a string of JSON, hence the dump(), not as a nested
        // object. Its id joins the conversation id and the text, as in "m-sg_g1-hi", so a new text
        // also gives a new message. Without a user id the sender is "u9".
        if (!text.empty())
            c["latestMsg"] = kit::Value({{"clientMsgID", "m-" + id + "-" + text},
                                         {"sendID", userID.empty() ? "u9" : userID},
                                         {"contentType", 101},
                                         {"sendTime", sendTime},
                                         {"textElem", {{"content", text}}}})
                                 .dump();
        return c;
    }
};

// The signed-in user u1 ("Ann") over the fake IM core, in a window with a navigator.
class HomeTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        signIn();
        FakeClock::flush();
    }
    void TearDown() override {
        // These factories are global and a test's lambda may capture its own locals, so they must
        // not outlive the test.
        sarn::screens().chat = nullptr;
        sarn::screens().startCreateGroup = nullptr;
        sarn::screens().promptStartChat = nullptr;
        AccountTest::TearDown();
    }

    // The IM core lists `convs` from now on, and the list is refreshed.
    void list(const std::vector<Conv> &convs) {
        kit::Value all = kit::Value::array();
        for (const auto &c : convs)
            all.push_back(c.json());
        // The array is dumped and then wrapped once more, because this answer is JSON text inside
        // a JSON string.
        answer("getAllConversationList", FakeImCore::sync, 0, session_test::asJsonText(all.dump()));
        runTask(svc().refreshConversations());
        FakeClock::flush();
    }

    // The arguments of every request for `method`, in order.
    std::vector<std::string> argsOf(const std::string &method) {
        std::vector<std::string> out;
        for (const auto &r : requests())
            if (r.method == method) out.push_back(r.args);
        return out;
    }

    // Looks for a host on the window first and then on the navigator; the result is empty when no
    // snack bar is showing.
    QString snack() {
        auto *host = kit::SnackBarHost::of(&window);
        if (!host) host = kit::SnackBarHost::of(nav);
        if (!host || !host->current()) return {};
        auto *text = host->current()->findChild<QLabel *>("snackBarText");
        return text ? text->text() : QString();
    }

    // The labels of the open pop-up menu, in order; empty when none is open.
    static QStringList menuLabels() {
        QStringList out;
        if (QWidget *popup = QApplication::activePopupWidget())
            for (auto *b : popup->findChildren<QAbstractButton *>("menuEntry"))
                out << b->text();
        return out;
    }
    // Returns false when no menu is open or no entry has this label, so callers should check the
    // result.
    static bool chooseInMenu(const QString &label) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup) return false;
        for (auto *b : popup->findChildren<QAbstractButton *>("menuEntry"))
            if (b->text() == label) {
                b->click();
                // Leaves at once, since the click may close the menu whose entries are being
                // walked.
                return true;
            }
        return false;
    }
};

} // namespace home_test
