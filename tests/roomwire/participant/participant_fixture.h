/*
 * Gives the participant tests their room, their participants and a way to follow calls that need
 * the server's help. Such a call goes through three steps: startValue launches it and returns a
 * shared outcome, answerAddTrack waits for the request and replies, and finish pumps the loop
 * until the outcome is done. SetUp does not connect; a test or derived fixture does so before it
 * publishes. Room events are kept as text and matched by their leading name.
 */
#pragma once

// Participants and publications on a connected engine (fake room server over a loopback
// socket, fake WebRTC engine, fake clock) inside a stand-in room that records its events.

#include "roomwire/src/core/engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/participant/participant_room.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/publication/remote_track_publication.h"
#include "roomwire/src/publication/track_publication.h"
#include "tests/roomwire/engine/engine_fixture.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Supplies what participants ask of their room, with default options and a plain emitter. It
// borrows the engine by reference and shares ownership of the WebRTC engine.
class FakeParticipantRoom : public roomwire::ParticipantRoom,
                            public roomwire::EventsEmittable<roomwire::RoomEvent> {
public:
    FakeParticipantRoom(roomwire::Engine &engine, std::shared_ptr<webrtc::Engine> rtc)
        : _engine(engine), _rtc(std::move(rtc)) {}
    roomwire::Engine &engine() override { return _engine; }
    const std::shared_ptr<roomwire::EventsEmitter<roomwire::RoomEvent>> &
    roomEvents() const override {
        return events();
    }
    std::shared_ptr<webrtc::Engine> rtc() const override { return _rtc; }
    const roomwire::RoomOptions &roomOptions() const override { return options; }
    roomwire::RoomTrackDefaults &trackDefaults() override { return defaults; }

    roomwire::RoomOptions options;
    roomwire::RoomTrackDefaults defaults;

private:
    roomwire::Engine &_engine;
    std::shared_ptr<webrtc::Engine> _rtc;
};

// Once done is true, either value or error is set, and before that neither should be read.
template <class T> struct ValueOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// Both parameters are taken by value so that they live in the coroutine's frame after startValue
// has returned. An exception becomes data in the outcome, which lets a test examine an expected
// failure.
template <class T>
kit::Task<> captureValue(kit::Task<T> task, std::shared_ptr<ValueOutcome<T>> out) {
    try {
        T v = co_await std::move(task);
        out->value = std::move(v);
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set last on both paths, so whoever sees it true finds the result in place.
    out->done = true;
}

// The task from captureValue is dropped, so the coroutine runs on by itself; the shared outcome is
// the one link back to it.
template <class T> std::shared_ptr<ValueOutcome<T>> startValue(kit::Task<T> task) {
    auto out = std::make_shared<ValueOutcome<T>>();
    captureValue<T>(std::move(task), out);
    return out;
}

class ParticipantFixture : public EngineFixture {
public:
    using Request = roomproto::SignalRequest;

    void SetUp() override {
        EngineFixture::SetUp();
        room = std::make_unique<FakeParticipantRoom>(*engine, rtc);
        // Listens before any participant exists, so events from their creation are recorded as
        // well.
        roomListener = room->createListener();
        roomListener->listen(
            [this](const roomwire::RoomEvent &e) { roomEvents.push_back(e.toString()); });
    }

    // Order matters: participants refer to the room and through it to the engine, so they are
    // disposed first, while both still exist. The room's emitter and the room itself go last.
    void TearDown() override {
        for (auto &p : participants)
            testing_support::runTask(p->dispose());
        participants.clear();
        testing_support::runTask(roomListener->dispose());
        EngineFixture::TearDown();
        testing_support::runTask(room->events()->dispose());
        room.reset();
    }

    // Adds the types to the default join response, so the rest of the handshake stays the same.
    void connectWithCodecs(std::vector<std::string> mimes) {
        auto join = joinResponse();
        for (const auto &m : mimes)
            join.mutable_join()->add_enabled_publish_codecs()->set_mime(m);
        connect(join);
    }

    std::shared_ptr<roomwire::LocalParticipant> makeLocal() {
        roomproto::ParticipantInfo info;
        info.set_sid("PA_local");
        info.set_identity("me");
        info.set_name("Me");
        auto out =
            testing_support::runTask(roomwire::LocalParticipant::createFromInfo(info, *room));
        // Registered for disposal in TearDown.
        participants.push_back(out);
        return out;
    }

    // Requests of one kind the server received, oldest first.
    std::vector<Request> requests(Request::MessageCase which) const {
        std::vector<Request> out;
        for (const auto &r : server.received())
            if (r.message_case() == which) out.push_back(r);
        return out;
    }

    // Waits for the next AddTrackRequest and answers it with a track of `sid`.
    roomproto::AddTrackRequest answerAddTrack(const std::string &sid) {
        // The number of requests answered is also the index of the next one. After one answer this
        // waits for a second request and takes all[1]. A request left unanswered stays next in
        // line.
        const std::size_t before = answered;
        EXPECT_TRUE(testing_support::pumpUntil(
            [&] { return requests(Request::kAddTrack).size() > before; }));
        auto all = requests(Request::kAddTrack);
        // EXPECT_TRUE does not stop the helper, so a timeout returns an empty request here instead
        // of reading past the end.
        if (all.size() <= before) return {};
        const auto request = all[before].add_track();
        ++answered;
        roomproto::SignalResponse r;
        auto *published = r.mutable_track_published();
        // Echoes the client's cid, while the sid is the server's own name for the track; the other
        // fields repeat what the client asked for.
        published->set_cid(request.cid());
        auto *track = published->mutable_track();
        track->set_sid(sid);
        track->set_type(request.type());
        track->set_source(request.source());
        track->set_muted(request.muted());
        track->set_name(request.name());
        server.send(r);
        return request;
    }

    // The ASSERT macros need a void function and leave only this one, so the caller goes on after
    // a failure.
    template <class T> void finish(const std::shared_ptr<ValueOutcome<T>> &out) {
        ASSERT_TRUE(testing_support::pumpUntil([&] { return out->done; }));
        ASSERT_FALSE(out->error) << kit::describe(out->error);
    }

    // Lets the client's frames reach the server.
    void settle() { ASSERT_TRUE(server.roundTrip()); }

    // Searching backwards from position 0 can match only at the start, so "TrackPublishedEvent"
    // does not count a "LocalTrackPublishedEvent".
    std::size_t roomCount(const std::string &prefix) const {
        return std::size_t(std::count_if(roomEvents.begin(), roomEvents.end(),
                                         [&](const auto &e) { return e.rfind(prefix, 0) == 0; }));
    }

    std::unique_ptr<FakeParticipantRoom> room;
    std::unique_ptr<roomwire::EventsListener<roomwire::RoomEvent>> roomListener;
    std::vector<std::string> roomEvents;
    std::vector<std::shared_ptr<roomwire::Participant>> participants;
    std::size_t answered = 0;
};
