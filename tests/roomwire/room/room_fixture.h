/*
 * Builds a complete room around in-process fakes and drives it to the joined state, so that a test
 * starts from a known point. Messages pushed through the fake server or the fake peer connections
 * reach the Room, and the listener turns each resulting event into a line of text in one list.
 * Tests wait on that list by event name, or look at the room's own state. Time moves when the test
 * advances the fake clock.
 */
#pragma once

// A Room on the fake WebRTC engine against the fake room server (real loopback socket), on the
// fake clock, with every room event's text recorded in order.

#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/room.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/publication/remote_track_publication.h"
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

class RoomFixture : public ::testing::Test {
public:
    void SetUp() override {
        room = std::make_unique<roomwire::Room>(rtc);
        listener = room->createListener();
        listener->listen([this](const roomwire::RoomEvent &e) { events.push_back(e.toString()); });
    }

    // The listener goes first, so the room's own disposal is not recorded. Some tests have already
    // disposed both by the time this runs, so it relies on a second dispose being harmless.
    void TearDown() override {
        if (listener) testing_support::runTask(listener->dispose());
        if (room) testing_support::runTask(room->dispose());
        // Lets every wait still pending run out, so no coroutine is left suspended.
        clock.advance(200'000);
        testing_support::pumpFor(20);
        room.reset();
    }

    static roomproto::ParticipantInfo participant(const std::string &sid,
                                                  const std::string &identity,
                                                  std::vector<std::string> audioTracks = {}) {
        roomproto::ParticipantInfo info;
        info.set_sid(sid);
        info.set_identity(identity);
        info.set_state(roomproto::ParticipantInfo::ACTIVE);
        for (const auto &t : audioTracks) {
            auto *track = info.add_tracks();
            track->set_sid(t);
            track->set_type(roomproto::AUDIO);
            track->set_source(roomproto::MICROPHONE);
        }
        return info;
    }

    static roomproto::SignalResponse
    joinResponse(std::vector<roomproto::ParticipantInfo> others = {}, bool recording = false) {
        roomproto::SignalResponse r;
        auto *join = r.mutable_join();
        join->mutable_room()->set_name("room1");
        join->mutable_room()->set_metadata("m0");
        join->mutable_room()->set_active_recording(recording);
        *join->mutable_participant() = participant("PA_local", "me");
        join->set_server_version("1.9.0");
        for (const auto &o : others)
            *join->add_other_participants() = o;
        return r;
    }

    // The order in which the engine created the connections decides the roles: 0 is the publisher,
    // 1 the subscriber. Before that, at() throws.
    testing_support::FakePeerConnection &publisherPc() { return *rtc->peerConnections.at(0); }
    testing_support::FakePeerConnection &subscriberPc() { return *rtc->peerConnections.at(1); }

    // Joins with `join`, brings the publisher up and waits for the join to be processed.
    void connect(const roomproto::SignalResponse &join = joinResponse()) {
        server.sendOnConnect(join);
        auto out = start(room->connect(server.wsUrl(), "tok-secret-1"));
        // Also stops when the connect task ends early, so a failed connect shows its own error
        // below instead of a bare time-out.
        ASSERT_TRUE(testing_support::pumpUntil(
            [&] { return rtc->peerConnections.size() >= 2 || out->done; }));
        ASSERT_FALSE(out->done) << kit::describe(out->error);
        // The connect task is still pending here and finishes once the publisher reports that it
        // is connected.
        publisherPc().setConnectionState(webrtc::PeerConnectionState::connected);
        ASSERT_TRUE(testing_support::pumpUntil([&] { return out->done; }));
        ASSERT_FALSE(out->error) << kit::describe(out->error);
        ASSERT_TRUE(waitFor("RoomConnectedEvent"));
        server.clearOnConnect();
    }

    // The server's answer to the client's leave: the engine ends.
    void answerLeave() {
        roomproto::SignalResponse leave;
        leave.mutable_leave()->set_reason(roomproto::CLIENT_INITIATED);
        server.send(leave);
    }

    // rfind with position 0 can match at the start alone, which makes this a prefix test: "Track"
    // would count both TrackPublishedEvent and TrackSubscribedEvent.
    std::size_t count(const std::string &prefix) const {
        return std::size_t(std::count_if(events.begin(), events.end(),
                                         [&](const auto &e) { return e.rfind(prefix, 0) == 0; }));
    }
    // Counts from the last clear of the list, so an event that has already arrived satisfies it at
    // once. To wait for a new one, take count() first and ask for one more.
    bool waitFor(const std::string &prefix, std::size_t n = 1) {
        return testing_support::pumpUntil([&] { return count(prefix) >= n; });
    }
    // The event names (text before "("), oldest first.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &e : events)
            out.push_back(e.substr(0, e.find('(')));
        return out;
    }

    RoomTestMode mode;
    // Members are destroyed in reverse order, so the room goes before the engine, server and clock
    // declared above it.
    testing_support::FakeClock clock;
    LogCapture logs;
    testing_support::FakeRoomServer server;
    std::shared_ptr<testing_support::FakeWebrtcEngine> rtc =
        std::make_shared<testing_support::FakeWebrtcEngine>();
    std::unique_ptr<roomwire::Room> room;
    std::unique_ptr<roomwire::EventsListener<roomwire::RoomEvent>> listener;
    std::vector<std::string> events;
};
