#pragma once

// The WebRTC engine the room client talks to: peer connections, data channels, capture, tracks,
// statistics and video renderers. One implementation runs on GStreamer (gst_engine.h); tests use
// the scriptable fake in testing/fake_webrtc.h. Everything here lives on the Qt thread: every
// callback and every completion is delivered there.

#include "kit/task.h"
#include "kit/value.h"

#include <QByteArray>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace webrtc {

enum class MediaKind { audio, video };
enum class SignalingState {
    stable,
    haveLocalOffer,
    haveRemoteOffer,
    haveLocalPranswer,
    haveRemotePranswer,
    closed
};
enum class PeerConnectionState { newState, connecting, connected, disconnected, failed, closed };
enum class IceConnectionState {
    newState,
    checking,
    connected,
    completed,
    failed,
    disconnected,
    closed
};
enum class DataChannelState { connecting, open, closing, closed };
enum class TransceiverDirection { sendrecv, sendonly, recvonly, inactive };

// W3C texts ("have-local-offer", "connected", "sendonly", ...).
std::string toText(MediaKind k);
std::string toText(SignalingState s);
std::string toText(PeerConnectionState s);
std::string toText(IceConnectionState s);
std::string toText(DataChannelState s);
std::string toText(TransceiverDirection d);

// What the engine cannot do. Callers take their fallback paths where a flag is false.
struct Capabilities {
    // Without it every resume must be a full restart.
    bool supportsIceRestart = false;
    // More than one send encoding (simulcast layers) per sender.
    int maxSendEncodings = 1;
    // Scalability modes such as "L3T3_KEY"; empty when none is honoured.
    std::vector<std::string> scalabilityModes;
    // Configured ICE servers can be replaced (not only added to) after creation.
    bool canReplaceIceServers = false;
};

struct SessionDescription {
    std::string type; // "offer", "answer", "pranswer", "rollback"
    std::string sdp;
    bool operator==(const SessionDescription &) const = default;
};

struct IceCandidate {
    std::string candidate;
    std::optional<std::string> sdpMid;
    std::optional<int> sdpMLineIndex;
    bool operator==(const IceCandidate &) const = default;
};

struct DataChannelInit {
    bool ordered = true;
    std::optional<int> maxRetransmits;
    std::optional<int> maxPacketLifeTime; // ms
    std::string protocol;
    bool negotiated = false;
    std::optional<int> id;
};

struct DataChannelMessage {
    bool binary = true;
    QByteArray data; // UTF-8 for text messages
    bool operator==(const DataChannelMessage &) const = default;
};

struct RtpEncoding {
    std::optional<std::string> rid;
    bool active = true;
    std::optional<int> maxBitrate; // bits per second
    std::optional<double> maxFramerate;
    std::optional<double> scaleResolutionDownBy;
    std::optional<std::string> scalabilityMode;
    std::optional<std::string> priority;
    std::optional<int> numTemporalLayers;
    bool operator==(const RtpEncoding &) const = default;
};

struct RtpParameters {
    std::vector<RtpEncoding> encodings;
    std::optional<std::string> degradationPreference;
    bool operator==(const RtpParameters &) const = default;
};

struct RtpCodecCapability {
    std::string mimeType; // "video/VP8"
    int clockRate = 0;
    std::optional<int> channels;
    std::string sdpFmtpLine;
    bool operator==(const RtpCodecCapability &) const = default;
};

struct TransceiverInit {
    TransceiverDirection direction = TransceiverDirection::sendrecv;
    std::vector<RtpEncoding> sendEncodings;
    std::vector<std::string> streamIds;
};

// One report of a statistics set; `values` holds the camelCase members ("bytesSent", ...).
// Members the engine cannot measure are absent.
struct StatsReport {
    std::string id;
    std::string type;     // "outbound-rtp", "candidate-pair", ...
    double timestamp = 0; // ms
    kit::Value values = kit::Value::object();
};

class MediaStreamTrack {
public:
    virtual ~MediaStreamTrack() = default;
    virtual std::string id() const = 0;
    virtual MediaKind kind() const = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool on) = 0;
    // Ends the capture for good; a stopped track delivers nothing.
    virtual void stop() = 0;
    virtual bool ended() const = 0;
    // "width", "height", "frameRate", "deviceId"; "facingMode" only where a camera has one.
    virtual kit::Value settings() const = 0;
};
using TrackPtr = std::shared_ptr<MediaStreamTrack>;

class MediaStream {
public:
    virtual ~MediaStream() = default;
    virtual std::string id() const = 0;
    virtual std::vector<TrackPtr> tracks() const = 0;
    std::vector<TrackPtr> audioTracks() const { return ofKind(MediaKind::audio); }
    std::vector<TrackPtr> videoTracks() const { return ofKind(MediaKind::video); }
    virtual kit::Task<> dispose() = 0;

private:
    std::vector<TrackPtr> ofKind(MediaKind k) const {
        std::vector<TrackPtr> out;
        for (auto &t : tracks())
            if (t->kind() == k) out.push_back(t);
        return out;
    }
};
using StreamPtr = std::shared_ptr<MediaStream>;

class RtpSender {
public:
    virtual ~RtpSender() = default;
    // Our own id, unique in the process (a UUID unless set otherwise).
    virtual std::string senderId() const = 0;
    virtual TrackPtr track() const = 0;
    virtual kit::Task<> replaceTrack(TrackPtr track) = 0;
    virtual RtpParameters getParameters() const = 0;
    // False when the engine refused the parameters.
    virtual kit::Task<bool> setParameters(RtpParameters params) = 0;
    virtual kit::Task<std::vector<StatsReport>> getStats() = 0;
};
using SenderPtr = std::shared_ptr<RtpSender>;

class RtpReceiver {
public:
    virtual ~RtpReceiver() = default;
    virtual std::string receiverId() const = 0;
    virtual TrackPtr track() const = 0;
    virtual kit::Task<std::vector<StatsReport>> getStats() = 0;
};
using ReceiverPtr = std::shared_ptr<RtpReceiver>;

class RtpTransceiver {
public:
    virtual ~RtpTransceiver() = default;
    virtual std::optional<std::string> mid() const = 0;
    virtual MediaKind kind() const = 0;
    virtual TransceiverDirection direction() const = 0;
    virtual kit::Task<> setDirection(TransceiverDirection d) = 0;
    virtual SenderPtr sender() const = 0;
    virtual ReceiverPtr receiver() const = 0;
    virtual kit::Task<> setCodecPreferences(std::vector<RtpCodecCapability> codecs) = 0;
};
using TransceiverPtr = std::shared_ptr<RtpTransceiver>;

class DataChannel {
public:
    virtual ~DataChannel() = default;
    // -1 until the transport has assigned one.
    virtual int id() const = 0;
    virtual std::string label() const = 0;
    virtual DataChannelState state() const = 0;
    virtual kit::Task<> send(DataChannelMessage message) = 0;
    // Bytes queued by send() and not yet handed to the transport.
    virtual std::uint64_t bufferedAmount() const = 0;
    virtual std::uint64_t bufferedAmountLowThreshold() const = 0;
    virtual void setBufferedAmountLowThreshold(std::uint64_t bytes) = 0;
    virtual kit::Task<> close() = 0;

    std::function<void(DataChannelState)> onStateChange;
    std::function<void(const DataChannelMessage &)> onMessage;
    // The buffered amount fell to the threshold or below.
    std::function<void()> onBufferedAmountLow;
};
using DataChannelPtr = std::shared_ptr<DataChannel>;

struct TrackEvent {
    TrackPtr track;
    std::vector<StreamPtr> streams; // ids from the a=msid line of the remote description
    ReceiverPtr receiver;
    TransceiverPtr transceiver;
};

class PeerConnection {
public:
    virtual ~PeerConnection() = default;

    // options: {} or {"iceRestart": true}
    virtual kit::Task<SessionDescription> createOffer(kit::Value options) = 0;
    virtual kit::Task<SessionDescription> createAnswer(kit::Value options) = 0;
    virtual kit::Task<> setLocalDescription(SessionDescription d) = 0;
    virtual kit::Task<> setRemoteDescription(SessionDescription d) = 0;
    // The pending description when there is one, otherwise the current one.
    virtual kit::Task<std::optional<SessionDescription>> getLocalDescription() = 0;
    virtual kit::Task<std::optional<SessionDescription>> getRemoteDescription() = 0;
    virtual SignalingState signalingState() const = 0;
    virtual PeerConnectionState connectionState() const = 0;
    virtual IceConnectionState iceConnectionState() const = 0;

    virtual kit::Task<> addCandidate(IceCandidate c) = 0;
    virtual kit::Task<> restartIce() = 0;
    virtual kit::Task<> setConfiguration(kit::Value configuration) = 0;

    virtual kit::Task<TransceiverPtr> addTransceiver(MediaKind kind, TrackPtr track,
                                                     TransceiverInit init) = 0;
    virtual std::vector<TransceiverPtr> transceivers() const = 0;
    virtual std::vector<SenderPtr> senders() const = 0;
    // Stops sending the sender's track; the m-line stays, inactive, until renegotiated.
    virtual kit::Task<> removeTrack(SenderPtr sender) = 0;

    virtual kit::Task<DataChannelPtr> createDataChannel(std::string label,
                                                        DataChannelInit init) = 0;
    virtual kit::Task<std::vector<StatsReport>> getStats() = 0;
    virtual kit::Task<> close() = 0;
    // Releases everything; the object answers nothing afterwards.
    virtual kit::Task<> dispose() = 0;

    std::function<void(const IceCandidate &)> onIceCandidate;
    std::function<void(IceConnectionState)> onIceConnectionState;
    std::function<void(PeerConnectionState)> onConnectionState;
    std::function<void(SignalingState)> onSignalingState;
    std::function<void(const TrackEvent &)> onTrack;
    std::function<void(const ReceiverPtr &)> onRemoveTrack;
    std::function<void(const DataChannelPtr &)> onDataChannel;
};
using PeerConnectionPtr = std::shared_ptr<PeerConnection>;

// One decoded video frame, RGB32/RGBA, with the rotation the sender signalled (0/90/180/270).
struct VideoFrame {
    QImage image;
    int rotation = 0;
};

// Feeds the frames of one stream's first video track to a view.
class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;
    virtual kit::Task<> initialize() = 0;
    // nullptr detaches.
    virtual void setSource(StreamPtr stream) = 0;
    virtual StreamPtr source() const = 0;
    virtual int videoWidth() const = 0;
    virtual int videoHeight() const = 0;
    virtual int rotation() const = 0;
    virtual kit::Task<> dispose() = 0;

    // Size or rotation changed.
    std::function<void()> onResize;
    std::function<void(const VideoFrame &)> onFrame;
};
using RendererPtr = std::shared_ptr<VideoRenderer>;

class Engine {
public:
    virtual ~Engine() = default;
    virtual Capabilities capabilities() const = 0;
    // configuration: {"sdpSemantics", "iceServers": [{"urls", "username", "credential"}],
    // "iceTransportPolicy": "relay"}.
    virtual kit::Task<PeerConnectionPtr> createPeerConnection(kit::Value configuration,
                                                              kit::Value constraints) = 0;
    virtual kit::Task<StreamPtr> getUserMedia(kit::Value constraints) = 0;
    virtual kit::Task<StreamPtr> getDisplayMedia(kit::Value constraints) = 0;
    // What this engine can receive (and so offer) for a kind.
    virtual kit::Task<std::vector<RtpCodecCapability>> receiverCapabilities(MediaKind kind) = 0;
    virtual RendererPtr createVideoRenderer() = 0;
};

// Makes the renderers the video views use. Replaceable, so that tests can supply fakes.
using VideoRendererFactory = std::function<RendererPtr()>;
extern VideoRendererFactory videoTrackRendererFactory;

} // namespace webrtc
