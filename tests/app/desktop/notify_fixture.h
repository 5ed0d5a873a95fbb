/*
 * Sets up the notification service over fakes, with builders for the conversations and messages
 * fed to it. A test calls attach(), sends input through list() and live(), then reads the outcome
 * from the recorded badges, wakes and nudges and from the fake centre. The services are shared by
 * the process, so they are dropped before and after each test. The helpers flush the fake clock,
 * so listeners have run by the time they return.
 */
#pragma once

#include "app/desktop/desktop_prefs.h"
#include "app/desktop/desktop_services.h"
#include "app/desktop/taskbar_channel.h"
#include "app/desktop/window_service.h"
#include "app/open_router.h"
#include "app/services.h"
#include "app/session/im_service.h"
#include "kit/binding.h"
#include "kit/standard_codec.h"
#include "testing/fake_clock.h"
#include "testing/fake_connectivity.h"
#include "testing/fake_prefs.h"
#include "testing/fake_toasts.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace notify_test {

using testing_support::FakeClock;
using testing_support::FakeToastCenter;
using testing_support::runTask;

// One conversation of ImService's list.
inline chatcore::ConversationInfo conv(std::string key, std::int64_t unread,
                                       std::string showName = {}, std::int64_t recvOpt = 0) {
    // The key is "g:" or "u:" followed by an id. "g:g7" gives sg_g7 with type 3, and "u:u2" gives
    // si_u1_u2 with type 1. The first two characters are cut off unchecked, and substr throws if
    // the key is shorter than that.
    chatcore::ConversationInfo c;
    const bool group = key.rfind("g:", 0) == 0;
    c.conversationID = (group ? "sg_" : "si_u1_") + key.substr(2);
    c.conversationType = group ? 3 : 1;
    if (group)
        c.groupID = key.substr(2);
    else
        c.userID = key.substr(2);
    if (!showName.empty()) c.showName = showName;
    c.recvMsgOpt = recvOpt;
    c.unreadCount = unread;
    return c;
}

// A text message received now from `from` (in `group` when given).
inline chatcore::Message text(std::string id, std::string from, std::string body,
                              std::string group = {}) {
    chatcore::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.recvID = "u1";
    // Only u2 has a nickname that differs from its id, so a test can tell which of the two was
    // used.
    m.senderNickname = from == "u2" ? "Bob" : from;
    if (!group.empty()) m.groupID = group;
    m.contentType = 101;
    // Stamped when built, so a message made early in a test grows old as the clock moves on.
    m.sendTime = kit::Clock::I().now();
    m.textElem = chatcore::TextElem{};
    m.textElem->content = body;
    return m;
}

// The signed-in user u1 with the window in the background, the notification service
// initialised over a fake notification centre and attached, a fake clock, and the host's
// taskbar channel recording every badge it is sent.
class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: old services go first, then prefs, user, window state and handlers
        // are put in place, so that whatever init() reads or sends already meets the fakes.
        sarn::Services::I().dropAll();
        prefs.install();
        sarn::ImService::I().userID = QString("u1");
        sarn::WindowService::I().active.setValue(false);
        kit::platformMessenger().setPlatformHandler(
            sarn::kTaskbarChannel, [this](QByteArray message) -> kit::Task<kit::BinaryReply> {
                const auto call = kit::StandardMethodCodec::decodeMethodCall(message);
                EXPECT_EQ(call.method, sarn::kSetBadgeMethod);
                badges.push_back(call.arguments.at("count").get<std::int64_t>());
                co_return kit::StandardMethodCodec::encodeSuccessEnvelope(true);
            });
        svc().wakeSession = [this](std::int64_t gap) -> kit::Task<> {
            wakes.push_back(gap);
            co_return;
        };
        svc().nudgeSession = [this]() -> kit::Task<> {
            ++nudges;
            co_return;
        };
        runTask(svc().init());
    }
    void TearDown() override {
        // The handler captures this fixture, so it must be gone before the fixture is.
        kit::platformMessenger().setPlatformHandler(sarn::kTaskbarChannel, {});
        sarn::ImService::I().replaceConversations({});
        sarn::ImService::I().userID.reset();
        sarn::Services::I().dropAll();
    }

    static sarn::DesktopServices &svc() { return sarn::DesktopServices::I(); }
    // SetUp has only run init(); attaching is a separate step, so a test can arrange its state
    // first.
    void attach() {
        svc().attach();
        FakeClock::flush();
    }
    // Replaces the conversation list and tells the listeners, as a refresh does.
    void list(std::vector<chatcore::ConversationInfo> convs) {
        sarn::ImService::I().replaceConversations(std::move(convs));
        FakeClock::flush();
    }
    void live(const chatcore::Message &m) {
        sarn::ImService::I().liveIncoming().add(m);
        FakeClock::flush();
    }

    // As members, the fakes exist before SetUp runs and outlast TearDown.
    FakeClock clock;
    testing_support::FakePrefs prefs;
    testing_support::FakeConnectivity connectivity;
    FakeToastCenter center;
    std::vector<std::int64_t> badges;
    std::vector<std::int64_t> wakes;
    int nudges = 0;
};

} // namespace notify_test
