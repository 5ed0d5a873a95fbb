/*
 * Builds the sending branch that turns a track into RTP and holds the sender, receiver and
 * transceiver objects handed to users. A sender's elements are created, linked and configured in
 * its constructor, but start only when start is called, and media flows once attach links a track
 * to the queue. Encoding parameters are applied to the live elements, and again on each attach
 * because the scaled size depends on the track. A transceiver ties a sender or receiver to
 * webrtcbin's own object, on which direction and codec preferences are set.
 */
#pragma once

// RTP: codecs, senders, receivers and transceivers. Internal to the engine.

#include "platform/webrtc/gst_media.h"

namespace webrtc::gst {

// The last four fields are GStreamer element names, passed to make; encodingName is the form used
// in RTP caps.
struct CodecInfo {
    const char *mime;
    const char *encodingName;
    int clockRate;
    const char *encoder;
    const char *payloader;
    const char *depayloader;
    const char *decoder;
};

// The order matters: addTransceiver takes entry 0 for audio and entry 1 for video.
inline const CodecInfo kCodecs[] = {
    {"audio/opus", "OPUS", 48000, "opusenc", "rtpopuspay", "rtpopusdepay", "opusdec"},
    {"video/VP8", "VP8", 90000, "vp8enc", "rtpvp8pay", "rtpvp8depay", "vp8dec"},
    {"video/VP9", "VP9", 90000, "vp9enc", "rtpvp9pay", "rtpvp9depay", "vp9dec"},
    {"video/H264", "H264", 90000, "openh264enc", "rtph264pay", "rtph264depay", "openh264dec"},
};

inline const CodecInfo *codecByEncodingName(const std::string &name) {
    // Case is ignored, so "opus" finds "OPUS". An unknown or empty name gives null, which callers
    // have to check.
    for (auto &c : kCodecs)
        if (g_ascii_strcasecmp(c.encodingName, name.c_str()) == 0) return &c;
    return nullptr;
}

class GstSender : public RtpSender, public std::enable_shared_from_this<GstSender> {
public:
    GstSender(CorePtr core, MediaKind kind, const CodecInfo &codec, int payload, guint ssrc,
              std::vector<RtpEncoding> encodings)
        : _core(std::move(core)), _kind(kind), _id(newId()) {
        // There is always one encoding, a default one if none was given: apply reads the front of
        // this list without a check, and setParameters keeps the same rule.
        _params.encodings = encodings.empty() ? std::vector<RtpEncoding>{{}} : encodings;
        _queue = make("queue");
        _valve = make("valve");
        _encoder = make(codec.encoder);
        _payloader = make(codec.payloader);
        // Must match the payload type and SSRC that addTransceiver writes into the transceiver's
        // caps, or the packets would not fit the description.
        g_object_set(_payloader, "pt", payload, "ssrc", ssrc, nullptr);
        if (kind == MediaKind::video) {
            _convert = make("videoconvert");
            _scale = make("videoscale");
            _rate = make("videorate");
            _caps = make("capsfilter");
            // Only drops frames to stay under the limit and never repeats any to fill up a slow
            // source.
            g_object_set(_rate, "drop-only", TRUE, nullptr);
            // Settings for live use: the shortest encoding deadline, a fast preset, and at most 30
            // frames between keyframes, about one second at 30 frames per second.
            if (g_str_equal(codec.encoder, "vp8enc"))
                g_object_set(_encoder, "deadline", G_GINT64_CONSTANT(1), "keyframe-max-dist", 30,
                             "cpu-used", 8, nullptr);
            _elements = {_queue, _valve, _convert, _scale, _rate, _caps, _encoder, _payloader};
        } else {
            _convert = make("audioconvert");
            _scale = make("audioresample");
            _elements = {_queue, _valve, _convert, _scale, _encoder, _payloader};
        }
        // Elements must be in the same pipeline before they can be linked, hence two loops.
        for (auto *e : _elements)
            _core->add({e});
        for (std::size_t i = 1; i < _elements.size(); ++i)
            Core::chain({_elements[i - 1], _elements[i]});
        apply();
    }
    ~GstSender() override { detachTrack(); }

    void start() {
        // From the payloader back to the queue, so each element is ready before the one that feeds
        // it.
        for (auto it = _elements.rbegin(); it != _elements.rend(); ++it)
            gst_element_sync_state_with_parent(*it);
    }
    GstElement *output() const { return _payloader; }

    std::string senderId() const override { return _id; }
    TrackPtr track() const override { return _track; }
    kit::Task<> replaceTrack(TrackPtr track) override {
        attach(std::move(track));
        co_return;
    }
    void attach(TrackPtr track) {
        auto gt = std::dynamic_pointer_cast<GstTrack>(track);
        // Checked before the old track is let go, so a refused track leaves the current one
        // sending. The cast fails for a track of another engine. A null track is allowed and just
        // detaches.
        if (track && (!gt || track->kind() != _kind))
            throw kit::ArgumentError("track of another kind or engine");
        detachTrack();
        _track = gt;
        if (!gt) return;
        const GstOwned<GstPad> sinkPad(gst_element_get_static_pad(_queue, "sink"));
        _teePad = gt->link(sinkPad.get());
        // The track's size is known only now, so the scaling caps are worked out again.
        apply();
    }
    void detachTrack() {
        // The pad came from this track's link and has to go back to the same track, so it is
        // unlinked before the track is released. Repeated calls do nothing.
        if (_track && _teePad) _track->unlink(_teePad);
        _teePad = nullptr;
        _track.reset();
    }
    RtpParameters getParameters() const override { return _params; }
    kit::Task<bool> setParameters(RtpParameters p) override {
        // One layer only: the branch feeds a single encoder.
        if (p.encodings.size() > 1) co_return false;
        if (p.encodings.empty()) p.encodings.push_back({});
        _params = std::move(p);
        apply();
        co_return true;
    }
    kit::Task<std::vector<StatsReport>> getStats() override;

    // Weak, because the connection owns its transceivers and through them this sender; a strong
    // pointer would keep both alive for good.
    std::weak_ptr<class GstPc> pc;
    GstPad *webrtcPad = nullptr;

private:
    // Active through the valve, bitrate on the encoder, frame rate and scale through caps.
    void apply() {
        const RtpEncoding &e = _params.encodings.front();
        // An inactive encoding closes the valve: the branch stays linked and running, but nothing
        // reaches the encoder.
        g_object_set(_valve, "drop", e.active ? FALSE : TRUE, nullptr);
        // Without a positive limit the encoder's bitrate is left alone. Audio is held to the
        // encoder's range, so 1000 becomes 4000. Video encoders differ: the VP8 and VP9 ones have
        // target-bitrate, others take bitrate.
        if (e.maxBitrate && *e.maxBitrate > 0) {
            if (_kind == MediaKind::audio)
                g_object_set(_encoder, "bitrate", std::clamp(*e.maxBitrate, 4000, 650000), nullptr);
            else if (g_object_class_find_property(G_OBJECT_GET_CLASS(_encoder), "target-bitrate"))
                g_object_set(_encoder, "target-bitrate", *e.maxBitrate, nullptr);
            else
                g_object_set(_encoder, "bitrate", static_cast<guint>(*e.maxBitrate), nullptr);
        }
        if (_kind != MediaKind::video) return;
        GstCaps *caps = gst_caps_new_empty_simple("video/x-raw");
        // Written as a range from 0 up to the limit, in thousandths to keep fractions: 15 gives
        // 15000/1000, 7.5 gives 7500/1000.
        if (e.maxFramerate && *e.maxFramerate > 0)
            gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1,
                                static_cast<int>(*e.maxFramerate * 1000), 1000, nullptr);
        const double scale = e.scaleResolutionDownBy.value_or(1.0);
        // Only downscaling, and only when the track tells its size. Both sides are cut to even
        // numbers, at least 2, as subsampled video needs: 640x480 scaled by 3 gives 213 and 160,
        // so 212x160.
        if (_track && scale > 1.0) {
            auto s = _track->settings();
            if (s.contains("width") && s.contains("height")) {
                int w = std::max(2, static_cast<int>(s["width"].get<double>() / scale) & ~1);
                int h = std::max(2, static_cast<int>(s["height"].get<double>() / scale) & ~1);
                gst_caps_set_simple(caps, "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr);
            }
        }
        g_object_set(_caps, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }

    CorePtr _core;
    MediaKind _kind;
    std::string _id;
    RtpParameters _params;
    std::shared_ptr<GstTrack> _track;
    GstPad *_teePad = nullptr;
    GstElement *_queue, *_valve, *_encoder, *_payloader;
    GstElement *_convert = nullptr, *_scale = nullptr, *_rate = nullptr, *_caps = nullptr;
    // In the order the data flows; the constructor links along it and start walks it backwards.
    std::vector<GstElement *> _elements;
};

class GstReceiver : public RtpReceiver {
public:
    GstReceiver(TrackPtr track, std::weak_ptr<GstPc> pc, GstPad *pad)
        : pc(std::move(pc)), pad(pad), _id(newId()), _track(std::move(track)) {}
    std::string receiverId() const override { return _id; }
    TrackPtr track() const override { return _track; }
    kit::Task<std::vector<StatsReport>> getStats() override;
    void setTrack(TrackPtr t) { _track = std::move(t); }

    std::weak_ptr<GstPc> pc;
    GstPad *pad;

private:
    std::string _id;
    TrackPtr _track;
};

class GstTransceiver : public RtpTransceiver {
public:
    GstTransceiver(GstWebRTCRTPTransceiver *t, MediaKind kind, std::shared_ptr<GstSender> sender,
                   std::shared_ptr<GstReceiver> receiver)
        : _owned(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t))), _t(_owned.get()), _kind(kind),
          _sender(std::move(sender)), _receiver(std::move(receiver)) {}

    std::optional<std::string> mid() const override {
        gchar *m = nullptr;
        g_object_get(_t, "mid", &m, nullptr);
        // The property read returns an allocated string; the holder frees it on both returns.
        // There is no mid until negotiation has assigned one.
        const GstOwned<gchar> owned(m);
        if (!m) return std::nullopt;
        return std::string(m);
    }
    MediaKind kind() const override { return _kind; }
    TransceiverDirection direction() const override {
        GstWebRTCRTPTransceiverDirection d{};
        g_object_get(_t, "direction", &d, nullptr);
        switch (d) {
        case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY:
            return TransceiverDirection::sendonly;
        case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY:
            return TransceiverDirection::recvonly;
        case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV:
            return TransceiverDirection::sendrecv;
        // Covers both inactive and GStreamer's extra value for no direction.
        default:
            return TransceiverDirection::inactive;
        }
    }
    kit::Task<> setDirection(TransceiverDirection d) override {
        setDirectionNow(d);
        co_return;
    }
    void setDirectionNow(TransceiverDirection d) {
        GstWebRTCRTPTransceiverDirection g = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
        if (d == TransceiverDirection::sendonly) g = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
        if (d == TransceiverDirection::recvonly) g = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
        if (d == TransceiverDirection::sendrecv) g = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
        g_object_set(_t, "direction", g, nullptr);
    }
    SenderPtr sender() const override { return _sender; }
    ReceiverPtr receiver() const override { return _receiver; }
    std::shared_ptr<GstSender> gstSender() const { return _sender; }
    std::shared_ptr<GstReceiver> gstReceiver() const { return _receiver; }

    // The encoder branch is fixed when the transceiver is made, so the preference list must
    // carry its codec; it then limits the offer to that codec.
    kit::Task<> setCodecPreferences(std::vector<RtpCodecCapability> codecs) override {
        // Only a transceiver with a sender has send caps; for the others the preferences have no
        // effect.
        if (!_sendCaps) co_return;
        const GstStructure *s = gst_caps_get_structure(_sendCaps, 0);
        const std::string name = gst_structure_get_string(s, "encoding-name");
        const CodecInfo *ours = codecByEncodingName(name);
        // An empty list means no preference and is accepted. For a VP8 sender, VP9 and VP8
        // together pass and VP9 alone throws.
        bool listed = codecs.empty();
        for (auto &c : codecs)
            if (ours && g_ascii_strcasecmp(c.mimeType.c_str(), ours->mime) == 0) listed = true;
        if (!listed) throw kit::UnsupportedError("codec of the sender not in the preferences");
        // Sets the sender's own caps rather than the caller's list, so the payload type and SSRC
        // stay announced.
        g_object_set(_t, "codec-preferences", _sendCaps, nullptr);
        co_return;
    }
    void setSendCaps(GstCaps *caps) {
        if (_sendCaps) gst_caps_unref(_sendCaps);
        // Takes its own reference, so the caller may release the caps right after the call.
        _sendCaps = gst_caps_ref(caps);
        g_object_set(_t, "codec-preferences", caps, nullptr);
    }
    GstWebRTCRTPTransceiver *raw() const { return _t; }
    void setReceiver(std::shared_ptr<GstReceiver> r) { _receiver = std::move(r); }

private:
    GstOwned<GstWebRTCRTPTransceiver> _owned;
    // The same object as _owned, as a plain pointer for the GObject calls; it is valid as long as
    // _owned holds its reference.
    GstWebRTCRTPTransceiver *_t;
    MediaKind _kind;
    std::shared_ptr<GstSender> _sender;
    std::shared_ptr<GstReceiver> _receiver;
    GstCaps *_sendCaps = nullptr;
};

} // namespace webrtc::gst
