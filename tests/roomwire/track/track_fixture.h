/*
 * Lets track tests run coroutines to their end on a fake clock and then inspect what reached the
 * engine. Calls to the fakes are logged in the script shared through `rtc`, which also injects
 * failures and delays. `record` has to be called before the action whose events matter, and
 * `publish` before anything that needs a sender, such as a restart or sender statistics.
 */
#pragma once

#include "roomwire/src/track/local_audio_track.h"
#include "roomwire/src/track/local_video_track.h"
#include "roomwire/src/track/remote_tracks.h"
#include "roomwire/src/track/track_events.h"
#include "tests/roomwire/support/log_capture.h"

#include "testing/fake_clock.h"
#include "testing/fake_webrtc.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A fake engine on the fake clock, a peer connection to publish on, and the events a track
// emitted, in order.
class TrackFixture : public ::testing::Test {
protected:
    using FakeEngine = testing_support::FakeWebrtcEngine;

    // Declared first so that it exists before the engine and outlives it; members are destroyed in
    // reverse order.
    testing_support::FakeClock clock;
    std::shared_ptr<FakeEngine> rtc = std::make_shared<FakeEngine>();
    std::shared_ptr<testing_support::FakePeerConnection> pc =
        std::make_shared<testing_support::FakePeerConnection>(rtc->script, "pc1", kit::Value());
    std::vector<std::unique_ptr<roomwire::EventsListener<roomwire::TrackEvent>>> listeners;
    LogCapture log;

    // Stores events as text, so a test can compare content and order in one step. The listener is
    // kept in `listeners` because it would otherwise be destroyed on return.
    void record(const roomwire::Track &track) {
        listeners.push_back(track.createListener());
        listeners.back()->listen(
            [this](const roomwire::TrackEvent &e) { texts.push_back(e.toString()); });
    }
    std::vector<std::string> texts;

    // Keeps the events whose text starts with `prefix`, in the order they were emitted.
    std::vector<std::string> textsOf(const std::string &prefix) const {
        std::vector<std::string> out;
        for (const auto &t : texts)
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        return out;
    }

    // Gives `track` a transceiver whose sender carries `encodings`, as publishing does.
    std::shared_ptr<testing_support::FakeSender>
    publish(roomwire::Track &track, std::vector<webrtc::RtpEncoding> encodings = {}) {
        auto t = testing_support::runTask(pc->addTransceiver(
            track.kind() == roomproto::AUDIO ? webrtc::MediaKind::audio : webrtc::MediaKind::video,
            track.mediaStreamTrack(),
            {webrtc::TransceiverDirection::sendonly, std::move(encodings), {}}));
        track.transceiver = t;
        // The static cast holds because `pc` is a fake connection and hands out fake transceivers.
        return std::static_pointer_cast<testing_support::FakeTransceiver>(t)->fakeSender();
    }

    // The arguments of each `op` call as JSON text, for exact comparison.
    std::vector<std::string> capturesOf(const std::string &op) const {
        std::vector<std::string> out;
        for (const auto &c : rtc->script->callsOf(op))
            out.push_back(c.args.dump());
        return out;
    }

    // Null if the track's media is not a fake.
    std::shared_ptr<testing_support::FakeTrack> fakeTrack(const roomwire::Track &t) const {
        return std::dynamic_pointer_cast<testing_support::FakeTrack>(t.mediaStreamTrack());
    }
    std::shared_ptr<testing_support::FakeStream> fakeStream(const roomwire::Track &t) const {
        return std::dynamic_pointer_cast<testing_support::FakeStream>(t.mediaStream());
    }

    template <class T> T run(kit::Task<T> task) {
        return testing_support::runTask(std::move(task));
    }
};
