#pragma once

// An engine against the fake room server (real loopback socket) and the fake WebRTC engine, on
// the fake clock: socket steps are pumped, every timing rule moves only with the clock.

#include "roomwire/src/core/engine.h"
#include "tests/roomwire/signal/signal_fixture.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"
#include "testing/fake_room_server.h"
#include "testing/fake_webrtc.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class EngineFixture : public ::testing::Test {
public:
    void SetUp() override {
        engine = std::make_unique<roomwire::Engine>(rtc);
        listener = engine->createListener();
        listener->listen(
            [this](const roomwire::EngineEvent &e) { events.push_back(e.toString()); });
    }

    void TearDown() override {
        testing_support::runTask(listener->dispose());
        testing_support::runTask(engine->dispose());
        // Lets every wait still pending run out, so no coroutine is left suspended.
        clock.advance(200'000);
        testing_support::pumpFor(20);
    }

    static roomproto::SignalResponse joinResponse(bool subscriberPrimary = false) {
        roomproto::SignalResponse r;
        auto *join = r.mutable_join();
        join->mutable_room()->set_name("room1");
        join->mutable_participant()->set_sid("PA_local");
        join->set_server_version("1.9.0");
        join->set_subscriber_primary(subscriberPrimary);
        return r;
    }

    static roomproto::SignalResponse reconnectResponse(std::optional<std::uint32_t> lastSeq) {
        roomproto::SignalResponse r;
        auto *reconnect = r.mutable_reconnect();
        if (lastSeq) reconnect->set_last_message_seq(*lastSeq);
        return r;
    }

    testing_support::FakePeerConnection &publisherPc() { return *rtc->peerConnections.at(0); }
    testing_support::FakePeerConnection &subscriberPc() { return *rtc->peerConnections.at(1); }
    std::shared_ptr<testing_support::FakeDataChannel> publisherChannel(const std::string &label) {
        for (const auto &c : publisherPc().dataChannels)
            if (c->label() == label) return c;
        return nullptr;
    }

    // Joins with `join` and brings the primary peer connection up.
    void connect(const roomproto::SignalResponse &join = joinResponse(),
                 std::shared_ptr<roomwire::RegionUrlProvider> regions = nullptr) {
        server.sendOnConnect(join);
        auto out = start(engine->connect(server.wsUrl(), "tok-secret-1", {}, {}, regions));
        ASSERT_TRUE(testing_support::pumpUntil(
            [&] { return count("EngineJoinResponseEvent") > 0 || out->done; }));
        ASSERT_FALSE(out->done) << kit::describe(out->error);
        auto &primary = join.join().subscriber_primary() ? subscriberPc() : publisherPc();
        primary.setConnectionState(webrtc::PeerConnectionState::connected);
        ASSERT_TRUE(testing_support::pumpUntil([&] { return out->done; }));
        ASSERT_FALSE(out->error) << kit::describe(out->error);
        server.clearOnConnect();
    }

    std::size_t count(const std::string &prefix) const {
        return std::size_t(std::count_if(events.begin(), events.end(),
                                         [&](const auto &e) { return e.rfind(prefix, 0) == 0; }));
    }
    bool waitFor(const std::string &prefix, std::size_t n = 1) {
        return testing_support::pumpUntil([&] { return count(prefix) >= n; });
    }

    RoomTestMode mode;
    testing_support::FakeClock clock;
    LogCapture logs;
    testing_support::FakeRoomServer server;
    std::shared_ptr<testing_support::FakeWebrtcEngine> rtc =
        std::make_shared<testing_support::FakeWebrtcEngine>();
    std::unique_ptr<roomwire::Engine> engine;
    std::unique_ptr<roomwire::EventsListener<roomwire::EngineEvent>> listener;
    std::vector<std::string> events;
};
