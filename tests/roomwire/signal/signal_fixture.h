#pragma once

#include "roomwire/src/core/signal_client.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"
#include "testing/fake_room_server.h"
#include "testing/run_task.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

// The outcome of a task started by the test and driven by pumping the event loop.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

inline kit::Task<> trackInto(kit::Task<> task, std::shared_ptr<Outcome> out) {
    try {
        co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

inline std::shared_ptr<Outcome> start(kit::Task<> task) {
    auto out = std::make_shared<Outcome>();
    trackInto(std::move(task), out);
    return out;
}

// Switches the room client's test mode on (or off) for the lifetime of the object.
class RoomTestMode {
public:
    explicit RoomTestMode(bool on = true) {
        if (on) {
            qputenv("SARN_ROOM_TEST_MODE", "1");
        } else {
            qunsetenv("SARN_ROOM_TEST_MODE");
        }
    }
    ~RoomTestMode() { qunsetenv("SARN_ROOM_TEST_MODE"); }
};

// A signal client against a fake room server, with every event's text recorded in order.
class SignalClientFixture : public ::testing::Test {
protected:
    explicit SignalClientFixture(bool testMode = true) : mode(testMode) {}

    void SetUp() override {
        client = std::make_unique<roomwire::SignalClient>();
        listener = client->createListener(true);
        listener->listen(
            [this](const roomwire::SignalEvent &e) { events.push_back(e.toString()); });
    }

    void TearDown() override {
        testing_support::runTask(listener->dispose());
        testing_support::runTask(client->dispose());
        testing_support::FakeClock::flush();
    }

    // Starts a connect to the fake server at `path` and pumps until it has ended.
    std::shared_ptr<Outcome> connect(const QString &path = QStringLiteral("/"),
                                     bool reconnect = false,
                                     std::optional<roomproto::ReconnectReason> reason = {}) {
        auto out = start(client->connect(server.wsUrl(path), "tok123", {}, {}, reconnect, reason));
        EXPECT_TRUE(testing_support::pumpUntil([&] { return out->done; }));
        return out;
    }

    void connectOk(const QString &path = QStringLiteral("/")) {
        auto out = connect(path);
        ASSERT_FALSE(out->error) << kit::describe(out->error);
    }

    // Waits until the listener has seen `n` events.
    bool waitEvents(std::size_t n) {
        return testing_support::pumpUntil([&] { return events.size() >= n; });
    }

    static roomproto::SignalResponse joinResponse(int pingTimeout, int pingInterval,
                                                  const std::string &sid = "PA_local") {
        roomproto::SignalResponse r;
        r.mutable_join()->set_ping_timeout(pingTimeout);
        r.mutable_join()->set_ping_interval(pingInterval);
        r.mutable_join()->mutable_participant()->set_sid(sid);
        r.mutable_join()->mutable_room()->set_name("room1");
        return r;
    }

    RoomTestMode mode;
    testing_support::FakeClock clock;
    LogCapture logs;
    testing_support::FakeRoomServer server;
    std::unique_ptr<roomwire::SignalClient> client;
    std::unique_ptr<roomwire::EventsListener<roomwire::SignalEvent>> listener;
    std::vector<std::string> events;
};
