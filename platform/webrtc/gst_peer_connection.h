/*
 * Wraps one webrtcbin element and offers it as a peer connection whose operations are coroutines.
 * Calls go in as GObject signals, several of them with a promise whose reply is awaited;
 * webrtcbin's own signals are posted to the connection, which then handles state, candidates,
 * channels and incoming pads. Sending transceivers are built in addTransceiver, receiving ones
 * when a remote pad appears, and both share one list. init has to run before any other operation
 * and needs a shared_ptr that already owns the object. A null _webrtc means closed, and shutdown
 * is the one place that sets it back to null.
 */
#pragma once

// The peer connection on one webrtcbin. Internal to the engine.

#include "platform/webrtc/gst_data_channel.h"
#include "platform/webrtc/gst_rtp.h"
#include "platform/webrtc/ice_servers.h"
#include "platform/webrtc/sdp_helper.h"

namespace webrtc::gst {

class GstPc : public PeerConnection, public std::enable_shared_from_this<GstPc> {
public:
    explicit GstPc(CorePtr core) : _core(std::move(core)) {}
    // Covers an owner that never called close or dispose; after either of them shutdown finds
    // _webrtc null and returns at once.
    ~GstPc() override { shutdown(); }

    // Separate from the constructor because weak_from_this is still empty there, and the signal
    // handlers below need a weak pointer that can be locked later.
    void init(const kit::Value &config) {
        _webrtc = make("webrtcbin");
        g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        // Runs before the element joins the pipeline, so ICE policy and servers are in place when
        // it starts. The true lets the STUN server be set, which later configurations skip.
        applyConfiguration(config, true);
        // The handlers hold the connection weakly: a strong pointer here would let webrtcbin keep
        // alive the object that has to tear it down.
        auto w = weak_from_this();
        connectWeak(_webrtc, "on-ice-candidate", G_CALLBACK(&GstPc::onCandidate), w);
        // The three state properties share one handler, which rereads all of them, so it does not
        // matter which one changed.
        connectWeak(_webrtc, "notify::connection-state", G_CALLBACK(&GstPc::onStateNotify), w);
        connectWeak(_webrtc, "notify::ice-connection-state", G_CALLBACK(&GstPc::onStateNotify), w);
        connectWeak(_webrtc, "notify::signaling-state", G_CALLBACK(&GstPc::onStateNotify), w);
        connectWeak(_webrtc, "on-data-channel", G_CALLBACK(&GstPc::onRemoteChannel), w);
        connectWeak(_webrtc, "pad-added", G_CALLBACK(&GstPc::onPadAdded), w);
        // The handlers are connected before the pipeline gets the element and starts it, so no
        // signal raised during start-up is missed. The pipeline is already playing, and the new
        // element has to be brought to its state by hand.
        _core->add({_webrtc});
        gst_element_sync_state_with_parent(_webrtc);
        // Host candidates on loopback as well, so two local peers meet without any server.
        GstObject *agent = nullptr;
        // Reading an object property returns a new reference, hence the unref below. Without an
        // agent the step is skipped and the connection still works with its other candidates.
        g_object_get(_webrtc, "ice-agent", &agent, nullptr);
        if (agent) {
            gboolean ok = FALSE;
            g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &ok);
            gst_object_unref(agent);
        }
    }

    kit::Task<SessionDescription> createOffer(kit::Value options) override {
        // An ICE restart is refused outright rather than ignored, so a caller does not take an
        // ordinary offer for a restarting one.
        if (options.is_object() && options.value("iceRestart", false))
            throw kit::UnsupportedError("ICE restart");
        ensureOpen();
        kit::Completer<ReplyPtr> c;
        GstPromise *p = newPromise(c);
        g_signal_emit_by_name(_webrtc, "create-offer", nullptr, p);
        // Gives up our reference to the promise once the signal has been emitted; the answer
        // arrives through the completer that newPromise tied to it.
        gst_promise_unref(p);
        ReplyPtr reply = co_await c;
        auto d = takeDescription(reply, "offer");
        // The ids go into the returned text, so they reach the other side and, through
        // setLocalDescription, webrtcbin itself only if the caller passes this text on.
        d.sdp = withMsids(d.sdp);
        co_return d;
    }
    kit::Task<SessionDescription> createAnswer(kit::Value) override {
        ensureOpen();
        kit::Completer<ReplyPtr> c;
        GstPromise *p = newPromise(c);
        g_signal_emit_by_name(_webrtc, "create-answer", nullptr, p);
        gst_promise_unref(p);
        ReplyPtr reply = co_await c;
        co_return takeDescription(reply, "answer");
    }
    kit::Task<> setLocalDescription(SessionDescription d) override {
        auto task = setDescription("set-local-description", d);
        co_await std::move(task);
    }
    kit::Task<> setRemoteDescription(SessionDescription d) override {
        auto task = setDescription("set-remote-description", d);
        co_await std::move(task);
    }
    kit::Task<std::optional<SessionDescription>> getLocalDescription() override {
        co_return description("local");
    }
    kit::Task<std::optional<SessionDescription>> getRemoteDescription() override {
        co_return description("remote");
    }
    SignalingState signalingState() const override { return _signaling; }
    PeerConnectionState connectionState() const override { return _connection; }
    IceConnectionState iceConnectionState() const override { return _ice; }

    kit::Task<> addCandidate(IceCandidate c) override {
        // Checked first, so even the empty end-of-candidates marker is an error on a closed
        // connection.
        ensureOpen();
        if (c.candidate.empty()) co_return; // end of candidates
        // The line index wins when both are given. With a mid alone the index is looked up in the
        // remote description, so such a candidate is rejected as unknown while no remote
        // description is set.
        std::optional<int> index = c.sdpMLineIndex;
        if (!index && c.sdpMid) {
            auto remote = description("remote");
            if (remote) index = sdp::indexOfMid(remote->sdp, *c.sdpMid);
        }
        // webrtcbin takes an unsigned index; a negative one would turn into a huge number in the
        // cast below.
        if (!index || *index < 0) throw kit::ArgumentError("candidate for an unknown m-line");
        g_signal_emit_by_name(_webrtc, "add-ice-candidate", static_cast<guint>(*index),
                              c.candidate.c_str());
        co_return;
    }
    kit::Task<> restartIce() override {
        throw kit::UnsupportedError("ICE restart");
        // Never reached, but it makes the function a coroutine: the exception then goes to the
        // task instead of leaving the call itself.
        co_return;
    }
    kit::Task<> setConfiguration(kit::Value configuration) override {
        ensureOpen();
        // With false, STUN entries are passed over and TURN servers are added to those webrtcbin
        // already has.
        applyConfiguration(configuration, false);
        co_return;
    }

    kit::Task<TransceiverPtr> addTransceiver(MediaKind kind, TrackPtr track,
                                             TransceiverInit init) override {
        ensureOpen();
        if (init.sendEncodings.size() > 1)
            throw kit::UnsupportedError("more than one send encoding");
        // Picks by position in kCodecs: Opus for audio, VP8 for video. The other entries are used
        // for receiving.
        const CodecInfo &codec = kind == MediaKind::audio ? kCodecs[0] : kCodecs[1];
        // Each sender gets its own payload type, the first 96, the next 97, which lets linkRemote
        // on the far side tell sections on one transport apart by payload type alone.
        const int payload = _nextPayload++;
        // A fixed SSRC, announced in the offer: a receiver on one bundled transport maps the
        // packets to their section by it, and webrtcbin fails on media of an SSRC it was not
        // told of.
        const guint ssrc = g_random_int_range(1, G_MAXINT32);
        auto sender =
            std::make_shared<GstSender>(_core, kind, codec, payload, ssrc, init.sendEncodings);
        sender->pc = weak_from_this();
        // Requesting a sink pad makes webrtcbin create the transceiver that belongs to it, which
        // is then read back from the pad.
        GstPad *pad = gst_element_request_pad_simple(_webrtc, "sink_%u");
        if (!pad) throw kit::PlatformException("webrtc", std::string("no sink pad"));
        sender->webrtcPad = pad;
        GstWebRTCRTPTransceiver *raw = nullptr;
        g_object_get(pad, "transceiver", &raw, nullptr);
        if (!raw) throw kit::PlatformException("webrtc", std::string("pad without transceiver"));
        // GstTransceiver takes its own reference, so the one from g_object_get is released right
        // after.
        auto t = std::make_shared<GstTransceiver>(raw, kind, sender, nullptr);
        gst_object_unref(raw);
        t->setDirectionNow(init.direction);
        // These caps have to agree with what the payloader was given: same payload type, same
        // SSRC. As codec preferences they decide what the offer says about this section.
        GstCaps *caps = gst_caps_new_simple(
            "application/x-rtp", "media", G_TYPE_STRING, toText(kind).c_str(), "encoding-name",
            G_TYPE_STRING, codec.encodingName, "payload", G_TYPE_INT, payload, "clock-rate",
            G_TYPE_INT, codec.clockRate, "ssrc", G_TYPE_UINT, ssrc, nullptr);
        // Opus is announced in SDP with two channels, as in opus/48000/2, whatever the real
        // channel count; the encoding parameter supplies that last part.
        if (kind == MediaKind::audio)
            gst_caps_set_simple(caps, "encoding-params", G_TYPE_STRING, "2", nullptr);
        t->setSendCaps(caps);
        gst_caps_unref(caps);
        // The static pad comes with a reference, released before the result is looked at so that
        // the throw does not leak it.
        GstPad *out = gst_element_get_static_pad(sender->output(), "src");
        const auto linked = gst_pad_link(out, pad);
        gst_object_unref(out);
        if (linked != GST_PAD_LINK_OK)
            throw kit::PlatformException("link", std::string("sender to webrtcbin"));
        // Started only after the link to webrtcbin stands, so the payloader has somewhere to push.
        // The track is attached last, when the whole branch is ready to take buffers.
        sender->start();
        if (track) sender->attach(track);
        // Stored for withMsids. With no stream ids the stream is "-", the SDP mark for none; with
        // no track the sender's id stands in, so the receiving side still gets a stable track id.
        // Only the first stream id is kept.
        _msids[t.get()] = {init.streamIds.empty() ? "-" : init.streamIds[0],
                           track ? track->id() : sender->senderId()};
        _transceivers.push_back(t);
        co_return t;
    }
    std::vector<TransceiverPtr> transceivers() const override {
        return {_transceivers.begin(), _transceivers.end()};
    }
    std::vector<SenderPtr> senders() const override {
        std::vector<SenderPtr> out;
        // Transceivers made for remote pads have no sender and are left out.
        for (auto &t : _transceivers)
            if (t->sender()) out.push_back(t->sender());
        return out;
    }
    kit::Task<> removeTrack(SenderPtr sender) override {
        // The null test matters: transceivers made for remote pads have a null sender, and a null
        // argument would match them and then be dereferenced.
        for (auto &t : _transceivers)
            if (sender && t->sender() == sender) {
                // The transceiver stays in the list, since an m-line once negotiated keeps its
                // place in the SDP; it merely stops sending.
                t->setDirectionNow(TransceiverDirection::inactive);
                t->gstSender()->detachTrack();
                co_return;
            }
        throw kit::ArgumentError("sender not of this peer connection");
    }

    kit::Task<DataChannelPtr> createDataChannel(std::string label, DataChannelInit init) override {
        ensureOpen();
        GstStructure *opts =
            gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, init.ordered ? TRUE : FALSE,
                              "negotiated", G_TYPE_BOOLEAN, init.negotiated ? TRUE : FALSE,
                              "protocol", G_TYPE_STRING, init.protocol.c_str(), nullptr);
        // The optional limits are written only when given, so webrtcbin keeps its own defaults for
        // the rest.
        if (init.maxRetransmits)
            gst_structure_set(opts, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
        if (init.maxPacketLifeTime)
            gst_structure_set(opts, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime,
                              nullptr);
        if (init.id) gst_structure_set(opts, "id", G_TYPE_INT, *init.id, nullptr);
        GstWebRTCDataChannel *ch = nullptr;
        g_signal_emit_by_name(_webrtc, "create-data-channel", label.c_str(), opts, &ch);
        // The structure remains ours after the emission, and is freed before the check so both
        // outcomes release it.
        gst_structure_free(opts);
        if (!ch) throw kit::PlatformException("webrtc", "cannot create data channel " + label);
        auto dc = GstDataChannel::wrap(ch);
        gst_object_unref(ch);
        co_return dc;
    }
    kit::Task<std::vector<StatsReport>> getStats() override {
        // A null pad asks webrtcbin for the statistics of the whole connection; a sender or
        // receiver passes its own pad to narrow them.
        auto task = stats(nullptr);
        auto out = co_await std::move(task);
        co_return out;
    }
    kit::Task<std::vector<StatsReport>> stats(GstPad *pad) {
        ensureOpen();
        kit::Completer<ReplyPtr> c;
        GstPromise *p = newPromise(c);
        g_signal_emit_by_name(_webrtc, "get-stats", pad, p);
        gst_promise_unref(p);
        ReplyPtr reply = co_await c;
        co_return toReports(reply->s);
    }
    kit::Task<> close() override {
        // A second close, or a close after dispose, ends here and reports nothing.
        if (!_webrtc) co_return;
        shutdown();
        // Set by hand, because shutdown has removed the notify handlers and refreshStates does
        // nothing without _webrtc. Signaling is reported before the connection state.
        setSignaling(SignalingState::closed);
        if (_connection != PeerConnectionState::closed) {
            _connection = PeerConnectionState::closed;
            if (onConnectionState) onConnectionState(_connection);
        }
        co_return;
    }
    kit::Task<> dispose() override {
        // The callbacks go first, so nothing that still happens during the shutdown, or was posted
        // earlier, reaches an owner that is finished with this object.
        onIceCandidate = nullptr;
        onIceConnectionState = nullptr;
        onConnectionState = nullptr;
        onSignalingState = nullptr;
        onTrack = nullptr;
        onRemoveTrack = nullptr;
        onDataChannel = nullptr;
        shutdown();
        _transceivers.clear();
        co_return;
    }

private:
    void ensureOpen() const {
        if (!_webrtc) throw kit::StateError("peer connection is closed");
    }

    void shutdown() {
        if (!_webrtc) return;
        // Cuts the senders off from their track sources first. Transceivers made for remote pads
        // have no sender to detach.
        for (auto &t : _transceivers)
            if (t->gstSender()) t->gstSender()->detachTrack();
        GstElement *w = _webrtc;
        // Cleared before the teardown, so whatever looks at the connection meanwhile already sees
        // it closed.
        _webrtc = nullptr;
        // Handlers must be gone before the state change to NULL, which would otherwise fire notify
        // signals. After the removal the pipeline's reference is gone and w must not be used.
        g_signal_handlers_destroy(w);
        _core->remove({w});
    }

    // {"iceServers":[{"urls":[...],"username","credential"}],"iceTransportPolicy":"relay"}
    void applyConfiguration(const kit::Value &config, bool first) {
        if (!config.is_object()) return;
        // Relay is the one policy acted on; any other value, or none, leaves the property as it
        // is.
        if (config.value("iceTransportPolicy", "") == "relay")
            g_object_set(_webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                         nullptr);
        if (!config.contains("iceServers") || !config["iceServers"].is_array()) return;
        // Starting at true on later calls makes the loop skip STUN. On the first call the flag
        // lets only the first STUN URL through, since the property holds a single server: of two
        // stun entries the second is dropped.
        bool stunSet = !first;
        for (auto &server : config["iceServers"]) {
            if (!server.is_object() || !server.contains("urls")) continue;
            std::vector<std::string> urls;
            // The urls entry may be a single string or an array; array members that are not
            // strings are passed over.
            if (server["urls"].is_string())
                urls.push_back(server["urls"]);
            else if (server["urls"].is_array())
                for (auto &u : server["urls"])
                    if (u.is_string()) urls.push_back(u);
            const std::string user = server.value("username", "");
            const std::string pass = server.value("credential", "");
            for (auto &u : urls) {
                // Each URL is tried as STUN, then as TURN; one that is neither is silently
                // ignored. Username and credential matter for TURN alone.
                if (const auto stun = stunServerUri(u)) {
                    if (!stunSet) {
                        g_object_set(_webrtc, "stun-server", stun->c_str(), nullptr);
                        stunSet = true;
                    }
                } else if (const auto turn = turnServerUri(u, user, pass)) {
                    gboolean ok = FALSE;
                    g_signal_emit_by_name(_webrtc, "add-turn-server", turn->c_str(), &ok);
                    if (!ok) qWarning() << "webrtc: a TURN server was refused";
                }
            }
        }
    }

    // The field name doubles as the description's type, which works because webrtcbin's reply
    // names its field "offer" or "answer". Throws when the reply is empty or lacks the field.
    static SessionDescription takeDescription(const ReplyPtr &reply, const char *field) {
        GstWebRTCSessionDescription *d = nullptr;
        if (!reply->s ||
            !gst_structure_get(reply->s, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr) ||
            !d)
            throw kit::PlatformException("webrtc", std::string("no ") + field);
        gchar *text = gst_sdp_message_as_text(d->sdp);
        SessionDescription out{field, text ? text : ""};
        g_free(text);
        // gst_structure_get handed out a copy of the boxed description, which is ours to free; the
        // text was already copied into out.
        gst_webrtc_session_description_free(d);
        return out;
    }

    // webrtcbin writes no a=msid of ours; the receiving side takes stream and track ids from it.
    std::string withMsids(std::string text) const {
        // Matches transceivers to m-lines in two passes. Say the offer has audio 0, video 1 and
        // data 2, transceiver A reports index 0 and B none yet: A takes 0, the free media sections
        // are then only 1, and B gets it.
        auto sections = sdp::parse(text);
        std::vector<int> media;
        for (std::size_t i = 0; i < sections.size(); ++i)
            if (sections[i].kind == "audio" || sections[i].kind == "video")
                media.push_back(static_cast<int>(i));
        std::vector<int> used;
        std::vector<std::pair<int, const GstTransceiver *>> placed;
        std::vector<const GstTransceiver *> unplaced;
        for (auto &t : _transceivers) {
            // G_MAXUINT stands for not assigned yet. An index beyond the parsed sections is
            // treated the same way.
            guint idx = G_MAXUINT;
            g_object_get(t->raw(), "mlineindex", &idx, nullptr);
            if (idx != G_MAXUINT && idx < sections.size()) {
                placed.push_back({static_cast<int>(idx), t.get()});
                used.push_back(static_cast<int>(idx));
            } else {
                unplaced.push_back(t.get());
            }
        }
        // The remaining transceivers are handed out in the order they were added, to the free
        // audio and video sections in SDP order. The kinds are not compared, so this relies on
        // both orders agreeing.
        auto next = unplaced.begin();
        for (int i : media)
            if (std::find(used.begin(), used.end(), i) == used.end() && next != unplaced.end())
                placed.push_back({i, *next++});
        for (auto &[i, t] : placed) {
            // Transceivers made for remote pads have no entry here and leave their section's text
            // unchanged.
            auto it = _msids.find(t);
            if (it != _msids.end()) text = sdp::setMsid(text, i, it->second);
        }
        return text;
    }

    // Shared by both setters, which differ only in the signal name. Text and type are checked
    // before webrtcbin is involved, so a bad description changes nothing.
    kit::Task<> setDescription(const char *signal, SessionDescription d) {
        ensureOpen();
        GstSDPMessage *msg = nullptr;
        if (gst_sdp_message_new_from_text(d.sdp.c_str(), &msg) != GST_SDP_OK)
            throw kit::FormatError("bad session description");
        GstWebRTCSDPType type = GST_WEBRTC_SDP_TYPE_OFFER;
        if (d.type == "answer")
            type = GST_WEBRTC_SDP_TYPE_ANSWER;
        else if (d.type == "pranswer")
            type = GST_WEBRTC_SDP_TYPE_PRANSWER;
        else if (d.type == "rollback")
            type = GST_WEBRTC_SDP_TYPE_ROLLBACK;
        else if (d.type != "offer") {
            // The message is still ours on this path. Further down the new description takes it
            // over, and freeing the description frees both.
            gst_sdp_message_free(msg);
            throw kit::ArgumentError("description type " + d.type);
        }
        GstWebRTCSessionDescription *desc = gst_webrtc_session_description_new(type, msg);
        kit::Completer<ReplyPtr> c;
        GstPromise *p = newPromise(c);
        g_signal_emit_by_name(_webrtc, signal, desc, p);
        gst_promise_unref(p);
        gst_webrtc_session_description_free(desc);
        ReplyPtr reply = co_await c;
        (void)reply;
        // The notify signals only post their update, so the states are read here as well: once the
        // awaited call returns, signalingState already shows the result.
        refreshStates();
    }

    // Prefers the pending description, the one under negotiation, over the current one. For
    // "local" it reads pending-local-description, then current-local-description; with neither, or
    // when closed, the result is empty.
    std::optional<SessionDescription> description(const char *side) const {
        if (!_webrtc) return std::nullopt;
        const std::string pending = std::string("pending-") + side + "-description";
        const std::string current = std::string("current-") + side + "-description";
        auto d = descriptionProperty(_webrtc, pending.c_str());
        if (!d) d = descriptionProperty(_webrtc, current.c_str());
        return d;
    }

    void setSignaling(SignalingState s) {
        // Both the setters and the notify handler lead here, so the same state often arrives
        // twice; the callback runs on a real change only.
        if (s == _signaling) return;
        _signaling = s;
        if (onSignalingState) onSignalingState(s);
    }

    void refreshStates() {
        if (!_webrtc) return;
        GstWebRTCSignalingState sig{};
        GstWebRTCPeerConnectionState conn{};
        GstWebRTCICEConnectionState ice{};
        g_object_get(_webrtc, "signaling-state", &sig, "connection-state", &conn,
                     "ice-connection-state", &ice, nullptr);
        // The tables are indexed by GStreamer's enum values and must keep their order: signaling
        // value 2, for example, is haveLocalOffer. The ICE table has completed before failed and
        // disconnected, unlike the connection table. Values past the end are ignored.
        static const SignalingState sigMap[] = {SignalingState::stable,
                                                SignalingState::closed,
                                                SignalingState::haveLocalOffer,
                                                SignalingState::haveRemoteOffer,
                                                SignalingState::haveLocalPranswer,
                                                SignalingState::haveRemotePranswer};
        static const PeerConnectionState connMap[] = {
            PeerConnectionState::newState,  PeerConnectionState::connecting,
            PeerConnectionState::connected, PeerConnectionState::disconnected,
            PeerConnectionState::failed,    PeerConnectionState::closed};
        static const IceConnectionState iceMap[] = {
            IceConnectionState::newState,  IceConnectionState::checking,
            IceConnectionState::connected, IceConnectionState::completed,
            IceConnectionState::failed,    IceConnectionState::disconnected,
            IceConnectionState::closed};
        if (static_cast<unsigned>(sig) < std::size(sigMap)) setSignaling(sigMap[sig]);
        if (static_cast<unsigned>(ice) < std::size(iceMap) && iceMap[ice] != _ice) {
            _ice = iceMap[ice];
            if (onIceConnectionState) onIceConnectionState(_ice);
        }
        if (static_cast<unsigned>(conn) < std::size(connMap) && connMap[conn] != _connection) {
            _connection = connMap[conn];
            if (onConnectionState) onConnectionState(_connection);
        }
    }

    static void onStateNotify(GObject *, GParamSpec *, gpointer data) {
        // Only posts, since the signal may come from a GStreamer thread while the states and
        // callbacks belong to the connection's thread.
        postTo(*static_cast<WeakBox<GstPc> *>(data), [](GstPc &pc) { pc.refreshStates(); });
    }

    static void onCandidate(GstElement *, guint index, gchar *candidate, gpointer data) {
        // The string belongs to the emitter and is valid just for this call, so it is copied
        // before the work is posted.
        std::string text = candidate ? candidate : "";
        postTo(*static_cast<WeakBox<GstPc> *>(data), [index, text](GstPc &pc) {
            IceCandidate c{text, std::nullopt, static_cast<int>(index)};
            // The signal gives only the line index; the mid is looked up in the local description.
            // If that is missing or has no such section, the candidate is still delivered with its
            // index alone.
            if (auto local = pc.description("local")) {
                try {
                    c.sdpMid = sdp::midAt(local->sdp, static_cast<int>(index));
                } catch (const std::exception &) {
                }
            }
            if (pc.onIceCandidate) pc.onIceCandidate(c);
        });
    }

    static void onRemoteChannel(GstElement *, GstWebRTCDataChannel *ch, gpointer data) {
        // Wired here, before any message of the channel can arrive; used on the Qt thread only.
        auto dc = GstDataChannel::wrap(ch);
        postTo(*static_cast<WeakBox<GstPc> *>(data), [dc](GstPc &pc) {
            if (pc.onDataChannel) pc.onDataChannel(dc);
        });
    }

    static void onPadAdded(GstElement *, GstPad *pad, gpointer data) {
        // The sink pads requested in addTransceiver raise this signal too; only source pads carry
        // remote media.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        // Until the decode chain is linked on the Qt thread, the pad's buffers are dropped
        // rather than pushed into nothing (which would stop the stream).
        const gulong probe = gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad *, GstPadProbeInfo *, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr,
            nullptr);
        // The reference keeps the pad alive until the posted function is destroyed, whether or not
        // it ever ran.
        GstPad *ref = GST_PAD(gst_object_ref(pad));
        auto holder = std::shared_ptr<GstPad>(ref, [](GstPad *p) { gst_object_unref(p); });
        postTo(*static_cast<WeakBox<GstPc> *>(data),
               [holder, probe](GstPc &pc) { pc.linkRemote(holder.get(), probe); });
    }

    void linkRemote(GstPad *pad, gulong probe) {
        try {
            GstCaps *caps = gst_pad_get_current_caps(pad);
            // Current caps exist once the pad has been given a caps event; before that the query
            // tells what it can produce.
            if (!caps) caps = gst_pad_query_caps(pad, nullptr);
            const GstStructure *s = gst_caps_get_structure(caps, 0);
            const gchar *enc = gst_structure_get_string(s, "encoding-name");
            const CodecInfo *codec = codecByEncodingName(enc ? enc : "");
            // Stays -1 if the caps name no payload type; the search below then finds no rtpmap and
            // falls back to the mid.
            int payload = -1;
            gst_structure_get_int(s, "payload", &payload);
            gst_caps_unref(caps);
            if (!codec) throw kit::UnsupportedError(std::string("codec ") + (enc ? enc : "?"));
            const MediaKind kind =
                g_str_has_prefix(codec->mime, "audio/") ? MediaKind::audio : MediaKind::video;

            GstWebRTCRTPTransceiver *raw = nullptr;
            g_object_get(pad, "transceiver", &raw, nullptr);
            std::optional<std::string> mid;
            if (raw) {
                gchar *m = nullptr;
                g_object_get(raw, "mid", &m, nullptr);
                if (m) mid = m;
                g_free(m);
            }
            // With one bundled transport the pad's transceiver is not always the m-line the
            // packets belong to; the payload type names the section exactly.
            sdp::Msid msid{"-", newId()};
            if (auto remote = description("remote")) {
                // The first rtpmap with this payload type decides. The space in the prefix keeps
                // numbers apart: "96 " matches "96 VP8/90000", while a plain "9" would too.
                // Failing that the mid is tried, and last the "-" stream with a new track id.
                std::optional<sdp::Msid> found;
                const std::string prefix = std::to_string(payload) + " ";
                for (auto &section : sdp::parse(remote->sdp))
                    for (auto &map : section.rtpmaps)
                        if (!found && map.rfind(prefix, 0) == 0) found = section.msid;
                if (!found && mid) found = sdp::msidOfMid(remote->sdp, *mid);
                if (found) msid = *found;
            }

            kit::Value settings = kit::Value::object();
            auto track = std::make_shared<GstTrack>(_core, kind, msid.trackId, settings);
            // In the order the data flows: RTP to encoded frames, to raw media, to a convertible
            // format. The pad is linked to the first of them.
            std::vector<GstElement *> chain = {
                make(codec->depayloader), make(codec->decoder),
                make(kind == MediaKind::audio ? "audioconvert" : "videoconvert")};
            GstElement *depay = chain.front();
            track->setSource(chain);
            GstPad *sink = gst_element_get_static_pad(depay, "sink");
            const auto linked = gst_pad_link(pad, sink);
            gst_object_unref(sink);
            // Lifted only after the link attempt, so from here on buffers flow into the
            // depayloader instead of being dropped.
            gst_pad_remove_probe(pad, probe);
            if (linked != GST_PAD_LINK_OK)
                throw kit::PlatformException("link", std::string("remote track"));

            // Tracks that name the same stream id end up in one stream, so audio and video of one
            // source arrive together. The lookup creates an empty entry the first time, filled
            // just below.
            auto &stream = _remoteStreams[msid.streamId];
            if (!stream)
                stream = std::make_shared<GstStream>(msid.streamId, std::vector<TrackPtr>{});
            stream->addTrack(track);
            auto receiver = std::make_shared<GstReceiver>(track, weak_from_this(), pad);
            TransceiverPtr transceiver;
            // A pad on a transceiver we already know, such as one made for sending, reuses its
            // wrapper. Otherwise a new one without a sender joins the list.
            for (auto &t : _transceivers)
                if (t->raw() == raw) transceiver = t;
            if (!transceiver && raw) {
                auto t = std::make_shared<GstTransceiver>(raw, kind, nullptr, receiver);
                _transceivers.push_back(t);
                transceiver = t;
            }
            if (raw) gst_object_unref(raw);
            _receivers.push_back(receiver);
            if (onTrack) onTrack({track, {stream}, receiver, transceiver});
        } catch (const std::exception &e) {
            // A codec we lack or a failed link ends here: the track is logged and onTrack is not
            // called. The exception must not travel on, as there is no caller to take it.
            gst_pad_remove_probe(pad, probe);
            qWarning().noquote() << "webrtc: remote track not linked:"
                                 << QString::fromStdString(kit::describe(e));
        }
    }

    CorePtr _core;
    GstElement *_webrtc = nullptr;
    int _nextPayload = 96;
    std::vector<std::shared_ptr<GstTransceiver>> _transceivers;
    std::vector<std::shared_ptr<GstReceiver>> _receivers;
    // Looked up by the address of transceivers in _transceivers and written only in
    // addTransceiver; the pointers are keys and are not dereferenced.
    std::map<const GstTransceiver *, sdp::Msid> _msids;
    std::map<std::string, std::shared_ptr<GstStream>> _remoteStreams;
    SignalingState _signaling = SignalingState::stable;
    PeerConnectionState _connection = PeerConnectionState::newState;
    IceConnectionState _ice = IceConnectionState::newState;
};

// Defined here rather than in the class because it needs the complete GstPc. The locked pointer
// lives in the coroutine and keeps the connection alive while the reply is awaited. A destroyed
// connection gives an empty list, a closed one throws from stats.
inline kit::Task<std::vector<StatsReport>> GstSender::getStats() {
    auto p = pc.lock();
    if (!p) co_return std::vector<StatsReport>{};
    auto task = p->stats(webrtcPad);
    auto out = co_await std::move(task);
    co_return out;
}

inline kit::Task<std::vector<StatsReport>> GstReceiver::getStats() {
    auto p = pc.lock();
    if (!p) co_return std::vector<StatsReport>{};
    // Same scheme as for the sender, with the pad the remote track arrived on.
    auto task = p->stats(pad);
    auto out = co_await std::move(task);
    co_return out;
}

} // namespace webrtc::gst
