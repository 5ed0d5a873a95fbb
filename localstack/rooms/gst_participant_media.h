/*
 * Declares the GStreamer form of ParticipantMedia: session descriptions and candidates come in
 * through the take methods, and results go back through the Events callbacks. A stream the
 * participant sends is held as a Published record with a tee, and a Forward in another
 * participant's object hangs off that tee by a pad of its own. One object's forwards thus lean on
 * elements of another, which is why Room stops them before it resets the media of a participant
 * that departs.
 */
#pragma once

// One participant's media on the shared pipeline: a receiving webrtcbin that answers the
// participant's offers, splits each arriving stream into a tee and takes its data channels, and
// a sending webrtcbin that offers the forwarded streams of the others.

#include "localstack/rooms/participant_media.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "kit/clock.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace localstack::rooms {

class GstParticipantMedia : public ParticipantMedia {
public:
    GstParticipantMedia(GstElement *pipeline, std::string sid);
    ~GstParticipantMedia() override;

    void setEvents(Events events) override { _events = std::move(events); }
    void takeOffer(const std::string &sdp) override;
    void takeAnswer(const std::string &sdp) override;
    void takeCandidate(const std::string &candidateInit, roomproto::SignalTarget target) override;
    void forward(ParticipantMedia &publisher, const ForwardedTrack &track) override;
    void stopForwarding(const std::string &trackSid) override;
    void setForwardingPaused(const std::string &trackSid, bool paused) override;
    void sendData(const QByteArray &bytes, bool reliable) override;

    // A stream the participant publishes, split for the subscribers.
    struct Published {
        GstElement *tee = nullptr;
        std::string encodingName;
        int clockRate = 0;
        guint ssrc = 0;
        bool video = false;
        std::vector<GstElement *> elements;
    };

private:
    // One track of another participant on its way to this one; tee and teePad tie it to the
    // publisher's stream.
    struct Forward {
        std::string trackSid;
        std::string publisherSid;
        int payload = 0;
        GstPad *teePad = nullptr;
        GstElement *tee = nullptr;
        GstElement *valve = nullptr;
        std::vector<GstElement *> elements;
        GstWebRTCRTPTransceiver *transceiver = nullptr;
    };
    using Alive = std::weak_ptr<GstParticipantMedia *>;

    GstElement *newWebrtc(bool sending);
    void runOffer();
    void negotiateSubscriber();
    void offerCreated(GstWebRTCSessionDescription *offer);
    void published(const std::string &mid, Published p);
    void fail(const std::string &why);
    void removeForward(Forward &f);
    int freePayload();

    static void onIceCandidate(GstElement *webrtc, guint index, gchar *candidate, gpointer data);
    static void onPadAdded(GstElement *webrtc, GstPad *pad, gpointer data);
    static void onDataChannel(GstElement *webrtc, GstWebRTCDataChannel *channel, gpointer data);
    static void onConnectionState(GstElement *webrtc, GParamSpec *, gpointer data);
    // Takes the weak handle instead of a bare object pointer, because webrtcbin raises its signals
    // on GStreamer's threads while Events must be reported on the server's thread.
    template <class F> static void post(const Alive &alive, F f);

    // Belongs to MediaHub, which stops and releases it in its destructor, so this object has to be
    // gone by then.
    GstElement *_pipeline;
    std::string _sid;
    Events _events;
    GstElement *_receiving = nullptr;
    GstElement *_sending = nullptr;
    std::vector<std::string> _offers;
    bool _answering = false;
    bool _subscriberBusy = false;
    bool _subscriberAgain = false;
    kit::TimerPtr _answerWait;
    std::map<std::string, Published> _published;
    // Held by unique_ptr, so a Forward keeps its address when the vector grows.
    std::vector<std::unique_ptr<Forward>> _forwards;
    std::set<int> _usedPayloads;
    std::map<std::string, GstWebRTCDataChannel *> _channels;
    std::shared_ptr<GstParticipantMedia *> _alive;
};

} // namespace localstack::rooms
