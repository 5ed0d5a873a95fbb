// One participant of a real call, driven through its standard input and reporting on its
// standard output, one line each:
//
//   sarn_room_probe <url> <token> [<width> <height> <fps>]
//
// It joins, publishes a test microphone and camera, and reports: "joined", "restarted",
// "participant <identity> joined|left", "track <identity> audio|video", "frames <identity>
// audio|video <count>" (frames decoded so far, when the count first passes 1, 10 and 50),
// "muted <identity>", "unmuted <identity>", "data <identity> <text>", "speaking <identity>",
// "disconnected", "error <text>". Commands: "mute", "unmute", "send <identity|*> <text>",
// "leave".

#include "platform/webrtc/gst_engine.h"
#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/room_events.h"
#include "roomwire/src/core/room.h"
#include "roomwire/src/participant/local_participant.h"
#include "roomwire/src/participant/remote_participant.h"
#include "roomwire/src/publication/track_publication.h"
#include "roomwire/src/track/local_audio_track.h"
#include "roomwire/src/track/local_video_track.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>

using namespace roomwire;

namespace {

// Flushed on each line, because output to a pipe is otherwise held back in blocks and the driving
// program would wait for a report already made.
void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Holds the whole state of the participant. The order of the members matters: the room is built
// from the engine, and the listener is destroyed before the room it listens to.
struct Probe {
    std::shared_ptr<webrtc::Engine> rtc = webrtc::createGstEngine({.testSources = true});
    std::unique_ptr<Room> room = std::make_unique<Room>(rtc);
    std::unique_ptr<EventsListener<RoomEvent>> listener;
    // Remote tracks being counted: identity and kind, and the frames reported so far.
    struct Counted {
        std::string identity;
        std::string kind;
        webrtc::TrackPtr track;
        // The highest mark already printed, not the current frame count.
        std::uint64_t reported = 0;
    };
    std::vector<Counted> counted;
    QTimer ticker;
    CameraCaptureOptions camera;

    // Must be called before join, so that events raised while connecting are reported too.
    void watch() {
        listener = room->createListener();
        listener->on<ParticipantConnectedEvent>([](const ParticipantConnectedEvent &e) {
            say("participant " + e.participant->identity() + " joined");
        });
        listener->on<ParticipantDisconnectedEvent>([this](const ParticipantDisconnectedEvent &e) {
            say("participant " + e.participant->identity() + " left");
            // Dropping the entries also releases the leaver's tracks, so count() no longer reads
            // them.
            std::erase_if(
                counted, [&](const Counted &c) { return c.identity == e.participant->identity(); });
        });
        listener->on<TrackSubscribedEvent>([this](const TrackSubscribedEvent &e) {
            // A track without a media stream is reported as audio; count() then skips it.
            const bool video = e.track->mediaStreamTrack() &&
                               e.track->mediaStreamTrack()->kind() == webrtc::MediaKind::video;
            const std::string kind = video ? "video" : "audio";
            say("track " + e.participant->identity() + " " + kind);
            // At most one entry per identity and kind. A track subscribed again replaces the old
            // one and starts from 0, so its marks are printed afresh.
            std::erase_if(counted, [&](const Counted &c) {
                return c.identity == e.participant->identity() && c.kind == kind;
            });
            counted.push_back({e.participant->identity(), kind, e.track->mediaStreamTrack(), 0});
        });
        listener->on<TrackMutedEvent>([](const TrackMutedEvent &e) {
            // Only remote participants are reported; this probe's own mute and unmute commands
            // give no such line.
            if (std::dynamic_pointer_cast<RemoteParticipant>(e.participant))
                say("muted " + e.participant->identity());
        });
        listener->on<TrackUnmutedEvent>([](const TrackUnmutedEvent &e) {
            if (std::dynamic_pointer_cast<RemoteParticipant>(e.participant))
                say("unmuted " + e.participant->identity());
        });
        listener->on<DataReceivedEvent>([](const DataReceivedEvent &e) {
            say("data " + e.participantIdentity + " " + e.data);
        });
        listener->on<ActiveSpeakersChangedEvent>([](const ActiveSpeakersChangedEvent &e) {
            for (auto &p : e.speakers)
                say("speaking " + p->identity());
        });
        // Only reported: the process runs on until it is told to leave or its input ends.
        listener->on<RoomDisconnectedEvent>(
            [](const RoomDisconnectedEvent &) { say("disconnected"); });
        listener->on<RoomReconnectedEvent>([](const RoomReconnectedEvent &) { say("restarted"); });
        // Frames are polled ten times a second instead of being reported one by one.
        ticker.setInterval(100);
        QObject::connect(&ticker, &QTimer::timeout, [this] { count(); });
        ticker.start();
    }

    void count() {
        for (auto &c : counted) {
            if (!c.track) continue;
            const std::uint64_t n = webrtc::gstTrackBuffers(*c.track);
            // The marks rise, so a jump prints each one passed, in order: from 0 to 12 frames
            // within one tick gives 1 and 10, and 50 follows once the count reaches it. After 50
            // the track stays silent.
            for (std::uint64_t mark : {1, 10, 50})
                if (n >= mark && c.reported < mark) {
                    c.reported = mark;
                    say("frames " + c.identity + " " + c.kind + " " + std::to_string(mark));
                }
        }
    }

    // Connects first, then publishes audio and video in turn, so "joined" means that both are
    // published. A failure at any step prints the error and ends the process with 3.
    kit::Task<> join(QString url, QString token) {
        try {
            kit::Task<> connecting = room->connect(url, token);
            co_await std::move(connecting);
            auto mic = LocalAudioTrack::create(rtc);
            auto audio = co_await std::move(mic);
            auto publishingAudio = room->localParticipant()->publishAudioTrack(audio);
            co_await std::move(publishingAudio);
            auto cam = LocalVideoTrack::createCameraTrack(rtc, camera);
            auto video = co_await std::move(cam);
            auto publishingVideo = room->localParticipant()->publishVideoTrack(video);
            co_await std::move(publishingVideo);
            say("joined");
        } catch (...) {
            say("error " + kit::describe(std::current_exception()));
            QCoreApplication::exit(3);
        }
    }

    // Changes the local audio publications one after another; the camera is not touched.
    kit::Task<> setMuted(bool muted) {
        for (auto &p : room->localParticipant()->audioTrackPublications()) {
            auto local = std::dynamic_pointer_cast<LocalTrackPublication>(p);
            if (!local) continue;
            kit::Task<> changing = muted ? local->mute() : local->unmute();
            co_await std::move(changing);
        }
    }

    // The strings are taken by value, because the coroutine may outlive the temporaries that
    // command() passes.
    kit::Task<> send(std::string to, std::string text) {
        roomproto::DataPacket packet;
        packet.set_kind(roomproto::DataPacket_Kind_RELIABLE);
        // For "*" the destination list stays empty, which addresses everyone in the room.
        if (to != "*") packet.add_destination_identities(to);
        packet.mutable_user()->set_topic("probe");
        packet.mutable_user()->set_payload(text);
        kit::Task<> sending = room->engine().sendDataPacket(packet);
        co_await std::move(sending);
    }

    kit::Task<> leave() {
        try {
            kit::Task<> leaving = room->disconnect();
            // A failed disconnect is ignored, so that the process still ends, with 0.
            co_await std::move(leaving);
        } catch (...) {
        }
        QCoreApplication::exit(0);
    }

    void command(const std::string &line) {
        if (line == "mute" || line == "unmute") {
            kit::launch(setMuted(line == "mute"), "mute");
        } else if (line.rfind("send ", 0) == 0) {
            // "send bob hi there" splits at the first space after the command into "bob" and "hi
            // there", so the text may hold spaces but an identity may not. Without a text the
            // command is ignored, as are unknown commands.
            const std::string rest = line.substr(5);
            const std::size_t space = rest.find(' ');
            if (space == std::string::npos) return;
            kit::launch(send(rest.substr(0, space), rest.substr(space + 1)), "send");
        } else if (line == "leave") {
            kit::launch(leave(), "leave");
        }
    }
};

} // namespace

// Ends with 0 after leaving, 2 for missing arguments and 3 when joining failed.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: sarn_room_probe <url> <token> [<width> <height> <fps>]\n");
        return 2;
    }
    Probe probe;
    // Size and rate count only when all three are given; otherwise the capture defaults stay. For
    // 640 480 30 the bitrate is 640 * 480 * 30 / 10 = 921600.
    if (argc >= 6) {
        probe.camera.params.dimensions = {std::atoi(argv[3]), std::atoi(argv[4])};
        probe.camera.params.encoding.maxFramerate = std::atoi(argv[5]);
        // About 0.1 bit per pixel and frame, as the presets give.
        probe.camera.params.encoding.maxBitrate =
            std::atoi(argv[3]) * std::atoi(argv[4]) * std::atoi(argv[5]) / 10;
    }
    probe.watch();
    // Standard input is watched by the event loop, so commands run on the same thread as the
    // room's callbacks and the counting.
    QSocketNotifier input(0, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[512];
        // Read directly from the descriptor, because a buffered stream could hold lines back where
        // the notifier does not see them.
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        // At end of input the descriptor stays readable, so the notifier is switched off or it
        // would fire without end. Closing the input thus works like "leave".
        if (n <= 0) {
            input.setEnabled(false);
            kit::launch(probe.leave(), "leave");
            return;
        }
        // A read may end in the middle of a line. After "mu" and then "te\nsen", "mute" is run and
        // "sen" waits for the rest.
        pending.append(buffer, std::size_t(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            probe.command(line);
        }
    });
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString token = QString::fromLocal8Bit(argv[2]);
    // Started from inside the loop, because an exit() called before exec() would have no effect
    // and a failed join would then not end the process.
    QTimer::singleShot(0, [&] { kit::launch(probe.join(url, token), "join"); });
    const int code = app.exec();
    // Counting and reporting stop while the room still exists, so tearing it down prints nothing
    // more.
    probe.ticker.stop();
    probe.listener.reset();
    return code;
}
