#pragma once

// The media side of one participant as the room sees it: the peer connection that receives the
// participant's tracks and data, and the one that sends the others' tracks to it. The room
// server's implementation runs on GStreamer; the room's tests use a recording fake.

#include "roomwire/src/proto/signal_envelopes.pb.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace localstack::rooms {

// A published track that media may be forwarded from.
struct ForwardedTrack {
    std::string publisherSid;
    std::string trackSid;
    // The m-line of the publisher's offer that carries it.
    std::string mid;
    bool video = false;
};

class ParticipantMedia {
public:
    // What the media side reports, always on the server's thread.
    struct Events {
        // A signalling message for this participant (answer, offer, trickle).
        std::function<void(roomproto::SignalResponse)> signal;
        // After each offer of the participant: mid and the track id of its a=msid for every
        // section that still sends.
        std::function<void(std::vector<std::pair<std::string, std::string>>)> sendingSections;
        // Media of a published section arrived and can be forwarded.
        std::function<void(const std::string &mid)> mediaArrived;
        // A data packet the participant sent (undecoded).
        std::function<void(const QByteArray &bytes, bool reliable)> data;
        // The loudness of a published audio section, 0 (silence) to 1.
        std::function<void(const std::string &mid, double level)> audioLevel;
        // The media side cannot go on for this participant (bad description, lost transport,
        // an offer left unanswered).
        std::function<void(const std::string &why)> failed;
    };

    virtual ~ParticipantMedia() = default;

    virtual void setEvents(Events events) = 0;
    virtual void takeOffer(const std::string &sdp) = 0;
    virtual void takeAnswer(const std::string &sdp) = 0;
    // `candidateInit` as the signalling carries it: JSON with candidate, sdpMid, sdpMLineIndex.
    virtual void takeCandidate(const std::string &candidateInit,
                               roomproto::SignalTarget target) = 0;
    // Starts sending `track` of `publisher` to this participant, renegotiating.
    virtual void forward(ParticipantMedia &publisher, const ForwardedTrack &track) = 0;
    // Stops sending it, renegotiating; unknown tracks are ignored.
    virtual void stopForwarding(const std::string &trackSid) = 0;
    // Pauses or resumes one forwarded track without renegotiating.
    virtual void setForwardingPaused(const std::string &trackSid, bool paused) = 0;
    // Hands a data packet to the participant.
    virtual void sendData(const QByteArray &bytes, bool reliable) = 0;
};

using MediaFactory = std::function<std::unique_ptr<ParticipantMedia>(const std::string &sid)>;

} // namespace localstack::rooms
