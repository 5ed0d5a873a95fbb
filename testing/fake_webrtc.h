/*
 * Lets a test play both the media engine and the remote side of a call. The engine hands one
 * script to the objects it makes, so their log, delays and failures are shared. Synchronous
 * operations pass through `record` and asynchronous ones through `answer`, either of which may
 * throw before the object changes its state. Applied descriptions move a connection's signaling
 * state, and a remote offer also turns its msid lines into track events. Captures are served from
 * queued streams first and otherwise built from the constraints.
 */
#pragma once

// A scriptable WebRTC engine for tests, header-only so that any test program can use it with
// nothing more than platform_webrtc. Every operation is recorded in one shared log; failures and
// delays are scripted per operation name; delays run on the installed clock (FakeClock in tests);
// states, candidates, tracks, channels, messages and renderer reports are driven by the test.
// Events the test drives are delivered synchronously, from the test's own call. Members are
// copied into a local before `co_return`: QCoro's task moves from any non-const lvalue it is
// given, which would empty the member.

#include "kit/clock.h"
#include "platform/webrtc/engine.h"

#include <QUuid>

#include <deque>
#include <map>

namespace testing_support {

// One entry of the shared log. `target` tells the objects apart when a test reads the log, while
// `op` is the key under which failures and delays are scripted.
struct FakeWebrtcCall {
    std::string target; // "engine", "pc1", "sender:<id>", "dc:<label>", ...
    std::string op;
    kit::Value args;
    std::int64_t atMs = 0; // monotonic time of the clock in use
};

// Failures and delays are looked up by operation name alone. A failure scripted for "createOffer"
// therefore hits whichever connection makes the next offer. Failures are used up one by one, while
// a delay stays until it is changed.
class FakeWebrtcScript {
public:
    std::vector<FakeWebrtcCall> calls;

    // The next `times` calls of `op` fail with `error`.
    void failNext(const std::string &op, std::exception_ptr error, int times = 1) {
        // Appended behind failures already waiting: after `times` 2 with one error and then 1 with
        // another, the first two calls get the first error and the third gets the second. A count
        // of 0 adds nothing.
        for (int i = 0; i < times; ++i)
            _failures[op].push_back(error);
    }
    // The constraint limits this overload to exception objects, so an `std::exception_ptr` still
    // goes to the one above. The concrete type is kept, so the program's handlers can catch it
    // exactly.
    template <class E>
    requires std::is_base_of_v<std::exception, E>
    void failNext(const std::string &op, E error, int times = 1) {
        failNext(op, std::make_exception_ptr(std::move(error)), times);
    }
    // Asynchronous `op` answers `ms` later on the clock (until changed; 0 answers at once).
    void delay(const std::string &op, std::int64_t ms) { _delays[op] = ms; }

    // Hands out copies, so the result stays valid while later operations grow `calls`.
    std::vector<FakeWebrtcCall> callsOf(const std::string &op) const {
        std::vector<FakeWebrtcCall> out;
        for (auto &c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (auto &c : calls)
            out.push_back(c.op);
        return out;
    }

    // Records a synchronous operation and throws when a failure is scripted for it.
    void record(const std::string &target, const std::string &op, kit::Value args = {}) {
        // Logged before the failure is looked up, so a call that throws still shows in the log.
        calls.push_back({target, op, std::move(args), kit::Clock::I().monotonic()});
        if (auto e = takeFailure(op)) std::rethrow_exception(e);
    }

    // Records an asynchronous operation, waits its scripted delay, then fails if so scripted.
    kit::Task<> answer(std::string target, std::string op, kit::Value args = {}) {
        // The log entry is made when the operation starts, not when it answers. `op` is copied,
        // not moved, because the lookups below still need it.
        calls.push_back({target, op, std::move(args), kit::Clock::I().monotonic()});
        // Taken before the delay, so overlapping calls get their scripted failures in the order
        // they were made, not the order they finish. A failure scripted during the wait goes to a
        // later call.
        auto failure = takeFailure(op);
        auto it = _delays.find(op);
        // Without a positive delay nothing here suspends, so the operation finishes inside the
        // call that started it.
        if (it != _delays.end() && it->second > 0) {
            auto wait = kit::Clock::I().delay(it->second);
            co_await std::move(wait);
        }
        // With a delay of 500, a call logged at 1000 ms throws at 1500 ms, as a slow operation
        // that ends in an error would.
        if (failure) std::rethrow_exception(failure);
    }

private:
    std::exception_ptr takeFailure(const std::string &op) {
        auto it = _failures.find(op);
        // A used-up queue stays in the map empty, so both cases mean that no failure is scripted.
        if (it == _failures.end() || it->second.empty()) return nullptr;
        auto e = it->second.front();
        it->second.pop_front();
        return e;
    }

    // The front of each queue belongs to the next call of that operation.
    std::map<std::string, std::deque<std::exception_ptr>> _failures;
    std::map<std::string, std::int64_t> _delays;
};
using FakeScriptPtr = std::shared_ptr<FakeWebrtcScript>;

// Unset optional fields are left out instead of being written as null, so the log shows which ones
// the program gave. `active` has no unset state and is written every time.
inline kit::Value toValue(const webrtc::RtpEncoding &e) {
    kit::Value v = kit::Value::object();
    if (e.rid) v["rid"] = *e.rid;
    v["active"] = e.active;
    if (e.maxBitrate) v["maxBitrate"] = *e.maxBitrate;
    if (e.maxFramerate) v["maxFramerate"] = *e.maxFramerate;
    if (e.scaleResolutionDownBy) v["scaleResolutionDownBy"] = *e.scaleResolutionDownBy;
    if (e.scalabilityMode) v["scalabilityMode"] = *e.scalabilityMode;
    if (e.priority) v["priority"] = *e.priority;
    if (e.numTemporalLayers) v["numTemporalLayers"] = *e.numTemporalLayers;
    return v;
}

// A track without media behind it. `ended` turns true through `stop` and nothing turns it back.
class FakeTrack : public webrtc::MediaStreamTrack {
public:
    FakeTrack(FakeScriptPtr script, std::string id, webrtc::MediaKind kind,
              kit::Value settings = kit::Value::object())
        : _script(std::move(script)), _id(std::move(id)), _kind(kind),
          _settings(std::move(settings)) {}

    std::string id() const override { return _id; }
    webrtc::MediaKind kind() const override { return _kind; }
    bool enabled() const override { return _enabled; }
    void setEnabled(bool on) override {
        // Comes first because it may throw: a scripted failure then leaves the flag and the count
        // unchanged.
        _script->record("track:" + _id, "setEnabled", on);
        ++enableCalls;
        _enabled = on;
    }
    void stop() override {
        _script->record("track:" + _id, "stop");
        // Repeated stops are counted and logged too, so a test can check that a track was stopped
        // exactly once.
        ++stopCount;
        _ended = true;
    }
    bool ended() const override { return _ended; }
    kit::Value settings() const override { return _settings; }
    void setSettings(kit::Value s) { _settings = std::move(s); }

    int stopCount = 0;
    int enableCalls = 0;

private:
    FakeScriptPtr _script;
    std::string _id;
    webrtc::MediaKind _kind;
    kit::Value _settings;
    bool _enabled = true;
    bool _ended = false;
};

class FakeStream : public webrtc::MediaStream {
public:
    FakeStream(FakeScriptPtr script, std::string id, std::vector<webrtc::TrackPtr> tracks = {})
        : _script(std::move(script)), _id(std::move(id)), _tracks(std::move(tracks)) {}
    std::string id() const override { return _id; }
    std::vector<webrtc::TrackPtr> tracks() const override { return _tracks; }
    kit::Task<> dispose() override {
        // Counted before the step, so a dispose that is delayed or fails still counts. The
        // stream's tracks are not stopped here.
        ++disposeCount;
        auto step = _script->answer("stream:" + _id, "disposeStream");
        co_await std::move(step);
    }
    int disposeCount = 0;

private:
    FakeScriptPtr _script;
    std::string _id;
    std::vector<webrtc::TrackPtr> _tracks;
};

// Starts with a random id, which is also part of its log target. A test that needs a known target
// sets the id first, since entries already logged keep the old one.
class FakeSender : public webrtc::RtpSender {
public:
    FakeSender(FakeScriptPtr script, webrtc::TrackPtr track, webrtc::RtpParameters params)
        : _script(std::move(script)), _track(std::move(track)), _params(std::move(params)),
          _id(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()) {}

    std::string senderId() const override { return _id; }
    void setSenderId(std::string id) { _id = std::move(id); }
    webrtc::TrackPtr track() const override { return _track; }
    kit::Task<> replaceTrack(webrtc::TrackPtr track) override {
        // Replacing with no track is logged as a null value, which tells it apart from a track id.
        kit::Value args = track ? kit::Value(track->id()) : kit::Value();
        auto step = _script->answer("sender:" + _id, "replaceTrack", args);
        co_await std::move(step);
        // Swapped after the answer, so `track()` still gives the old track during a delay and
        // after a failure.
        _track = std::move(track);
    }
    webrtc::RtpParameters getParameters() const override { return _params; }
    kit::Task<bool> setParameters(webrtc::RtpParameters p) override {
        kit::Value enc = kit::Value::array();
        for (auto &e : p.encodings)
            enc.push_back(toValue(e));
        // The log holds the encodings alone; the full parameters can be read back through
        // getParameters once accepted.
        auto step = _script->answer("sender:" + _id, "setParameters", enc);
        co_await std::move(step);
        // A refusal that is not an exception: the caller gets false and the earlier parameters
        // stay in force.
        if (!setParametersResult) co_return false;
        _params = std::move(p);
        co_return true;
    }
    kit::Task<std::vector<webrtc::StatsReport>> getStats() override {
        auto step = _script->answer("sender:" + _id, "senderStats");
        co_await std::move(step);
        // Read after the wait, so reports the test sets during a delay are the ones returned.
        std::vector<webrtc::StatsReport> copy = stats;
        co_return copy;
    }

    bool setParametersResult = true;
    std::vector<webrtc::StatsReport> stats;

private:
    FakeScriptPtr _script;
    webrtc::TrackPtr _track;
    webrtc::RtpParameters _params;
    std::string _id;
};

// Holds a null track when it comes from addTransceiver, and the remote track when it comes from
// injectTrack.
class FakeReceiver : public webrtc::RtpReceiver {
public:
    FakeReceiver(FakeScriptPtr script, std::string id, webrtc::TrackPtr track)
        : _script(std::move(script)), _id(std::move(id)), _track(std::move(track)) {}
    std::string receiverId() const override { return _id; }
    webrtc::TrackPtr track() const override { return _track; }
    kit::Task<std::vector<webrtc::StatsReport>> getStats() override {
        auto step = _script->answer("receiver:" + _id, "receiverStats");
        co_await std::move(step);
        std::vector<webrtc::StatsReport> copy = stats;
        co_return copy;
    }
    std::vector<webrtc::StatsReport> stats;

private:
    FakeScriptPtr _script;
    std::string _id;
    webrtc::TrackPtr _track;
};

// Keeps the init it was made with next to the current direction, so a test can compare what was
// asked at first with what was set later.
class FakeTransceiver : public webrtc::RtpTransceiver {
public:
    FakeTransceiver(FakeScriptPtr script, std::string mid, webrtc::MediaKind kind,
                    webrtc::TransceiverInit init, std::shared_ptr<FakeSender> sender,
                    std::shared_ptr<FakeReceiver> receiver)
        : init(std::move(init)), _script(std::move(script)), _mid(std::move(mid)), _kind(kind),
          _direction(this->init.direction), _sender(std::move(sender)),
          _receiver(std::move(receiver)) {}

    std::optional<std::string> mid() const override { return _mid; }
    webrtc::MediaKind kind() const override { return _kind; }
    webrtc::TransceiverDirection direction() const override { return _direction; }
    kit::Task<> setDirection(webrtc::TransceiverDirection d) override {
        auto step = _script->answer("transceiver:" + _mid, "setDirection", webrtc::toText(d));
        co_await std::move(step);
        // Changes after the answer, so an SDP built during the delay still shows the old
        // direction.
        _direction = d;
    }
    webrtc::SenderPtr sender() const override { return _sender; }
    webrtc::ReceiverPtr receiver() const override { return _receiver; }
    std::shared_ptr<FakeSender> fakeSender() const { return _sender; }
    kit::Task<> setCodecPreferences(std::vector<webrtc::RtpCodecCapability> codecs) override {
        kit::Value names = kit::Value::array();
        // The format line follows the type after a ";", as in
        // "audio/opus;minptime=10;useinbandfec=1". A codec without one is logged as the bare type,
        // such as "video/VP8". This keeps entries of the same type apart.
        for (auto &c : codecs)
            names.push_back(c.mimeType + (c.sdpFmtpLine.empty() ? "" : ";" + c.sdpFmtpLine));
        auto step = _script->answer("transceiver:" + _mid, "setCodecPreferences", names);
        co_await std::move(step);
        codecPreferences = std::move(codecs);
    }

    // Declared before the private members because `_direction` is initialised from it. The
    // constructor reads it as `this->init`, since the parameter of the same name has been moved
    // from by then.
    const webrtc::TransceiverInit init;
    std::vector<webrtc::RtpCodecCapability> codecPreferences;

private:
    FakeScriptPtr _script;
    std::string _mid;
    webrtc::MediaKind _kind;
    webrtc::TransceiverDirection _direction;
    std::shared_ptr<FakeSender> _sender;
    std::shared_ptr<FakeReceiver> _receiver;
};

// Starts connecting with id -1 and does not open by itself: the test must call `open` before a
// send can succeed.
class FakeDataChannel : public webrtc::DataChannel {
public:
    FakeDataChannel(FakeScriptPtr script, std::string label, webrtc::DataChannelInit init)
        : init(std::move(init)), _script(std::move(script)), _label(std::move(label)) {}

    int id() const override { return _id; }
    std::string label() const override { return _label; }
    webrtc::DataChannelState state() const override { return _state; }
    kit::Task<> send(webrtc::DataChannelMessage m) override {
        // Logs the size alone; the message itself goes to `sent` once it has passed the state
        // check.
        auto step = _script->answer("dc:" + _label, "send", m.data.size());
        co_await std::move(step);
        // Checked after the delay, so a send fails if the channel closes while it waits. The
        // attempt stays in the log but not in `sent`.
        if (_state != webrtc::DataChannelState::open)
            throw kit::StateError("data channel " + _label + " is not open");
        sent.push_back(m);
        // Runs inside the send, after the message is stored. A hook that injects into another
        // channel thus delivers before the sender's await ends.
        if (onSent) onSent(m);
    }
    std::uint64_t bufferedAmount() const override { return _buffered; }
    std::uint64_t bufferedAmountLowThreshold() const override { return _threshold; }
    void setBufferedAmountLowThreshold(std::uint64_t b) override { _threshold = b; }
    kit::Task<> close() override {
        auto step = _script->answer("dc:" + _label, "closeChannel");
        co_await std::move(step);
        setState(webrtc::DataChannelState::closed);
    }

    // Test drivers.
    void open(int id) {
        // Set before the state changes, so a listener told of the opening already reads the right
        // id.
        _id = id;
        setState(webrtc::DataChannelState::open);
    }
    void setState(webrtc::DataChannelState s) {
        // A repeated state raises no event, so closing a closed channel is logged but not
        // announced again.
        if (s == _state) return;
        _state = s;
        if (onStateChange) onStateChange(s);
    }
    // The low event fires when the amount falls from above the threshold to it or below.
    void setBufferedAmount(std::uint64_t b) {
        // With a threshold of 100, going from 150 to 100 fires, but from 100 to 50 does not, since
        // 100 is not above it. With the initial threshold of 0, the event fires when the buffer
        // drains completely.
        const bool wasAbove = _buffered > _threshold;
        _buffered = b;
        if (wasAbove && b <= _threshold && onBufferedAmountLow) onBufferedAmountLow();
    }
    void inject(webrtc::DataChannelMessage m) {
        // Delivered at once and whatever the channel's state; without a handler the message is
        // dropped, not queued.
        if (onMessage) onMessage(m);
    }

    const webrtc::DataChannelInit init;
    std::vector<webrtc::DataChannelMessage> sent;
    // Sees every message once sent, e.g. to carry it to another fake channel.
    std::function<void(const webrtc::DataChannelMessage &)> onSent;

private:
    FakeScriptPtr _script;
    std::string _label;
    int _id = -1;
    webrtc::DataChannelState _state = webrtc::DataChannelState::connecting;
    std::uint64_t _buffered = 0;
    std::uint64_t _threshold = 0;
};

// Creating a description changes no state; setting one does. An offer made here goes from stable
// to haveLocalOffer and back to stable with the remote answer, and a remote offer goes through
// haveRemoteOffer in the same way. The connection and ICE states do not follow from this and are
// driven by the test.
class FakePeerConnection : public webrtc::PeerConnection {
public:
    FakePeerConnection(FakeScriptPtr script, std::string name, kit::Value configuration)
        : configuration(std::move(configuration)), _script(std::move(script)),
          _name(std::move(name)) {}

    kit::Task<webrtc::SessionDescription> createOffer(kit::Value options) override {
        auto step = _script->answer(_name, "createOffer", options);
        co_await std::move(step);
        // The SDP is built after the wait, so transceivers and channels added during a delay are
        // part of it. A set `offerSdp` replaces it entirely.
        co_return webrtc::SessionDescription{"offer", offerSdp ? *offerSdp : fixtureSdp()};
    }
    kit::Task<webrtc::SessionDescription> createAnswer(kit::Value options) override {
        auto step = _script->answer(_name, "createAnswer", options);
        co_await std::move(step);
        // The state is read after the wait. Once a local answer has been applied the state is
        // stable again, so a further answer needs a new remote offer.
        if (_signaling != webrtc::SignalingState::haveRemoteOffer)
            throw kit::StateError("createAnswer without a remote offer");
        co_return webrtc::SessionDescription{"answer", answerSdp ? *answerSdp : fixtureSdp()};
    }
    kit::Task<> setLocalDescription(webrtc::SessionDescription d) override {
        kit::Value args = {{"type", d.type}, {"sdp", d.sdp}};
        auto step = _script->answer(_name, "setLocalDescription", args);
        co_await std::move(step);
        // Reached when the step did not throw, so a failed call keeps the earlier description and
        // raises no event.
        applyDescription(d, true);
    }
    kit::Task<> setRemoteDescription(webrtc::SessionDescription d) override {
        kit::Value args = {{"type", d.type}, {"sdp", d.sdp}};
        auto step = _script->answer(_name, "setRemoteDescription", args);
        co_await std::move(step);
        applyDescription(d, false);
    }
    kit::Task<std::optional<webrtc::SessionDescription>> getLocalDescription() override {
        auto step = _script->answer(_name, "getLocalDescription");
        co_await std::move(step);
        std::optional<webrtc::SessionDescription> copy = localDescription;
        co_return copy;
    }
    kit::Task<std::optional<webrtc::SessionDescription>> getRemoteDescription() override {
        auto step = _script->answer(_name, "getRemoteDescription");
        co_await std::move(step);
        std::optional<webrtc::SessionDescription> copy = remoteDescription;
        co_return copy;
    }
    webrtc::SignalingState signalingState() const override { return _signaling; }
    webrtc::PeerConnectionState connectionState() const override { return _connection; }
    webrtc::IceConnectionState iceConnectionState() const override { return _ice; }

    kit::Task<> addCandidate(webrtc::IceCandidate c) override {
        // A missing mid or line index is logged as null, so all three keys are present in each
        // entry.
        kit::Value v = {
            {"candidate", c.candidate},
            {"sdpMid", c.sdpMid ? kit::Value(*c.sdpMid) : kit::Value()},
            {"sdpMLineIndex", c.sdpMLineIndex ? kit::Value(*c.sdpMLineIndex) : kit::Value()}};
        auto step = _script->answer(_name, "addCandidate", v);
        co_await std::move(step);
        // Holds the candidates that were accepted; a refused one appears in the log alone.
        candidates.push_back(std::move(c));
    }

    kit::Task<> restartIce() override {
        auto step = _script->answer(_name, "restartIce");
        // Logs the request and changes nothing else; the test drives the state changes and
        // candidates that should follow.
        co_await std::move(step);
    }
    kit::Task<> setConfiguration(kit::Value c) override {
        auto step = _script->answer(_name, "setConfiguration", c);
        co_await std::move(step);
        // Replaced after success, so a test can read here which configuration is in force.
        configuration = std::move(c);
    }

    kit::Task<webrtc::TransceiverPtr> addTransceiver(webrtc::MediaKind kind, webrtc::TrackPtr track,
                                                     webrtc::TransceiverInit init) override {
        kit::Value enc = kit::Value::array();
        for (auto &e : init.sendEncodings)
            enc.push_back(toValue(e));
        kit::Value args = {{"kind", webrtc::toText(kind)},
                           {"direction", webrtc::toText(init.direction)},
                           {"track", track ? kit::Value(track->id()) : kit::Value()},
                           {"sendEncodings", enc}};
        auto step = _script->answer(_name, "addTransceiver", args);
        co_await std::move(step);
        // Copies the encodings before `init` is moved into the transceiver below.
        webrtc::RtpParameters params{init.sendEncodings, std::nullopt};
        auto sender = std::make_shared<FakeSender>(_script, track, params);
        // The index is taken after the wait and before the push, so the first transceiver gets mid
        // "0" and receiver "recv0". Overlapping calls are numbered in the order they finish.
        // Transceivers are not removed from the list, which keeps the mids unique and equal to the
        // position.
        auto receiver = std::make_shared<FakeReceiver>(
            _script, "recv" + std::to_string(_transceivers.size()), nullptr);
        auto t = std::make_shared<FakeTransceiver>(_script, std::to_string(_transceivers.size()),
                                                   kind, std::move(init), sender, receiver);
        _transceivers.push_back(t);
        co_return t;
    }
    std::vector<webrtc::TransceiverPtr> transceivers() const override {
        return {_transceivers.begin(), _transceivers.end()};
    }
    std::vector<std::shared_ptr<FakeTransceiver>> fakeTransceivers() const { return _transceivers; }
    std::vector<webrtc::SenderPtr> senders() const override {
        std::vector<webrtc::SenderPtr> out;
        for (auto &t : _transceivers)
            out.push_back(t->sender());
        return out;
    }
    kit::Task<> removeTrack(webrtc::SenderPtr sender) override {
        kit::Value args = sender ? kit::Value(sender->senderId()) : kit::Value();
        auto step = _script->answer(_name, "removeTrack", args);
        co_await std::move(step);
        // Notes the sender's id and leaves the transceiver and its track in place, so later mids
        // do not shift. A null sender, or one of another connection, matches nothing and ends in
        // the error below.
        for (auto &t : _transceivers)
            if (t->sender() == sender) {
                removedSenders.push_back(sender->senderId());
                co_return;
            }
        throw kit::ArgumentError("sender not of this peer connection");
    }

    kit::Task<webrtc::DataChannelPtr> createDataChannel(std::string label,
                                                        webrtc::DataChannelInit init) override {
        kit::Value v = {{"label", label}, {"ordered", init.ordered}, {"protocol", init.protocol}};
        // Left out of the log when unset, so a test can tell a channel without a limit from one
        // with a limit of 0.
        if (init.maxRetransmits) v["maxRetransmits"] = *init.maxRetransmits;
        auto step = _script->answer(_name, "createDataChannel", v);
        co_await std::move(step);
        // The new channel is still connecting. Listing it in `dataChannels` adds a data section to
        // the SDP built from then on.
        auto dc = std::make_shared<FakeDataChannel>(_script, label, std::move(init));
        dataChannels.push_back(dc);
        co_return dc;
    }
    kit::Task<std::vector<webrtc::StatsReport>> getStats() override {
        auto step = _script->answer(_name, "getStats");
        co_await std::move(step);
        std::vector<webrtc::StatsReport> copy = stats;
        co_return copy;
    }
    kit::Task<> close() override {
        auto step = _script->answer(_name, "close");
        co_await std::move(step);
        ++closeCount;
        // Set before the connection callback runs, so a handler sees the signaling state closed as
        // well. No signaling event is raised here.
        _signaling = webrtc::SignalingState::closed;
        setConnectionState(webrtc::PeerConnectionState::closed);
    }
    kit::Task<> dispose() override {
        auto step = _script->answer(_name, "dispose");
        co_await std::move(step);
        // Counted after the step, so a dispose that fails is logged but not counted.
        ++disposeCount;
    }

    // Test drivers.
    void setConnectionState(webrtc::PeerConnectionState s) {
        // A repeated state is reported again, unlike on a data channel, so a test can send the
        // same state twice.
        _connection = s;
        if (onConnectionState) onConnectionState(s);
    }
    void setIceConnectionState(webrtc::IceConnectionState s) {
        _ice = s;
        if (onIceConnectionState) onIceConnectionState(s);
    }
    void emitCandidate(webrtc::IceCandidate c) {
        if (onIceCandidate) onIceCandidate(c);
    }
    // A remote track whose stream id is `streamId` (any text, with or without "|").
    webrtc::TrackEvent injectTrack(const std::string &streamId, const std::string &trackId,
                                   webrtc::MediaKind kind, bool withStream = true) {
        // The event's stream and receiver share this one track object, so a change made through
        // either is seen through both.
        auto track = std::make_shared<FakeTrack>(_script, trackId, kind);
        webrtc::TrackEvent ev;
        ev.track = track;
        if (withStream)
            ev.streams.push_back(std::make_shared<FakeStream>(
                _script, streamId, std::vector<webrtc::TrackPtr>{track}));
        ev.receiver = std::make_shared<FakeReceiver>(_script, "r-" + trackId, track);
        // Without a handler the event is just returned, and the test can still reach the track
        // through it.
        if (onTrack) onTrack(ev);
        return ev;
    }
    std::shared_ptr<FakeDataChannel> injectDataChannel(const std::string &label, int id) {
        auto dc = std::make_shared<FakeDataChannel>(_script, label, webrtc::DataChannelInit{});
        // Opened before it is announced, so the handler receives a channel that is already open
        // and must read its state instead of waiting for an event. It is not added to
        // `dataChannels`, which lists the channels created from this side.
        dc->open(id);
        if (onDataChannel) onDataChannel(dc);
        return dc;
    }

    std::string name() const { return _name; }

    // Begins as the one given at creation and follows each successful setConfiguration.
    kit::Value configuration;
    std::optional<std::string> offerSdp;
    std::optional<std::string> answerSdp;
    std::optional<webrtc::SessionDescription> localDescription;
    std::optional<webrtc::SessionDescription> remoteDescription;
    std::vector<webrtc::IceCandidate> candidates;
    std::vector<std::string> removedSenders;
    std::vector<std::shared_ptr<FakeDataChannel>> dataChannels;
    std::vector<webrtc::StatsReport> stats;
    int closeCount = 0;
    int disposeCount = 0;

private:
    void applyDescription(const webrtc::SessionDescription &d, bool local) {
        (local ? localDescription : remoteDescription) = d;
        // Runs after the description is stored but before the signaling state changes, so an
        // onTrack handler finds the new remote description together with the previous state.
        if (!local && d.type == "offer") deliverOfferedTracks(d.sdp);
        // A description of any other type is stored but leaves the state as it is.
        auto next = _signaling;
        if (d.type == "offer")
            next = local ? webrtc::SignalingState::haveLocalOffer
                         : webrtc::SignalingState::haveRemoteOffer;
        else if (d.type == "answer")
            next = webrtc::SignalingState::stable;
        // Applying a second offer from the same side keeps the state, so no event is raised for
        // it.
        if (next != _signaling) {
            _signaling = next;
            if (onSignalingState) onSignalingState(next);
        }
    }

    // A remote offer's media sections that name a stream ("a=msid:<stream> <track>", the
    // stream not "-") deliver their track once, as a real engine does on applying the offer.
    void deliverOfferedTracks(const std::string &sdp) {
        // Carried from the last "m=" line to the msid lines below it, because an msid line does
        // not tell the kind itself.
        webrtc::MediaKind kind = webrtc::MediaKind::audio;
        std::size_t at = 0;
        while (at < sdp.size()) {
            std::size_t end = sdp.find("\r\n", at);
            // A last line without a line break runs to the end of the text; `at` then lands past
            // the end and the loop stops.
            if (end == std::string::npos) end = sdp.size();
            const std::string line = sdp.substr(at, end - at);
            at = end + 2;
            if (line.rfind("m=", 0) == 0) {
                kind = line.rfind("m=video", 0) == 0 ? webrtc::MediaKind::video
                                                     : webrtc::MediaKind::audio;
                continue;
            }
            if (line.rfind("a=msid:", 0) != 0) continue;
            // Skips the seven characters of "a=msid:". The line "a=msid:PA|TR cam" gives the value
            // "PA|TR cam", stream "PA|TR" and track "cam". Without a space the whole value becomes
            // the stream and the track stays empty, so the line is skipped.
            const std::string value = line.substr(7);
            const std::size_t space = value.find(' ');
            const std::string stream = value.substr(0, space);
            const std::string track = space == std::string::npos ? "" : value.substr(space + 1);
            if (stream == "-" || track.empty()) continue;
            // Compares stream and track together, so a renegotiated offer that repeats old
            // sections delivers just the new ones. Pairs are not forgotten when a later offer
            // leaves them out.
            if (std::find(_offeredTracks.begin(), _offeredTracks.end(), value) !=
                _offeredTracks.end())
                continue;
            // Noted before delivery, so an onTrack handler that applies another offer does not get
            // the same track again.
            _offeredTracks.push_back(value);
            injectTrack(stream, track, kind);
        }
    }

    // One section per transceiver (mid = its index) and one for data when channels exist.
    std::string fixtureSdp() const {
        std::string s = "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
        for (auto &t : _transceivers) {
            const bool audio = t->kind() == webrtc::MediaKind::audio;
            s += audio ? "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                       : "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n";
            // The mid can be dereferenced because a fake transceiver has one from construction.
            s += "c=IN IP4 0.0.0.0\r\na=mid:" + *t->mid() + "\r\n";
            s += "a=" + webrtc::toText(t->direction()) + "\r\n";
            // Without a stream id the line says "-", which deliverOfferedTracks skips when this
            // SDP is applied as a remote offer.
            const std::string stream = t->init.streamIds.empty() ? "-" : t->init.streamIds[0];
            // Reads the sender's current track, so a replaced track shows in the next description.
            const auto track = t->sender()->track();
            s += "a=msid:" + stream + " " + (track ? track->id() : "-") + "\r\n";
            s += "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid\r\n";
            if (audio) {
                s += "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n";
            } else {
                s += "a=rtpmap:96 VP8/90000\r\na=rtpmap:97 H264/90000\r\n"
                     "a=fmtp:97 level-asymmetry-allowed=1;packetization-mode=1;"
                     "profile-level-id=42e01f\r\n";
            }
        }
        // The data section comes last and takes the next free mid: with two transceivers at "0"
        // and "1" it gets "2".
        if (!dataChannels.empty())
            s += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n"
                 "a=mid:" +
                 std::to_string(_transceivers.size()) + "\r\na=sctp-port:5000\r\n";
        return s;
    }

    FakeScriptPtr _script;
    std::string _name;
    webrtc::SignalingState _signaling = webrtc::SignalingState::stable;
    webrtc::PeerConnectionState _connection = webrtc::PeerConnectionState::newState;
    webrtc::IceConnectionState _ice = webrtc::IceConnectionState::newState;
    std::vector<std::shared_ptr<FakeTransceiver>> _transceivers;
    // Whole msid values, "<stream> <track>", already delivered on this connection.
    std::vector<std::string> _offeredTracks;
};

// Its initialisation has no timer: it waits until the test completes or fails it, so the program's
// behaviour before a renderer is ready can be checked for as long as needed.
class FakeRenderer : public webrtc::VideoRenderer {
public:
    explicit FakeRenderer(FakeScriptPtr script) : _script(std::move(script)) {}

    kit::Task<> initialize() override {
        // A failure scripted for "initialize" ends the call here, before the wait for the test.
        _script->record("renderer", "initialize");
        co_await _init;
    }
    void setSource(webrtc::StreamPtr s) override {
        _script->record("renderer", "setSource", s ? kit::Value(s->id()) : kit::Value());
        // A null source counts as clearing. This must read `s` before the move below empties it.
        ++(s ? setCount : clearCount);
        _source = std::move(s);
    }
    webrtc::StreamPtr source() const override { return _source; }
    int videoWidth() const override { return _w; }
    int videoHeight() const override { return _h; }
    int rotation() const override { return _rotation; }
    kit::Task<> dispose() override {
        ++disposeCount;
        auto step = _script->answer("renderer", "disposeRenderer");
        co_await std::move(step);
    }

    // Test drivers.
    void completeInitialize() { _init.complete(); }
    void failInitialize(std::exception_ptr e) { _init.completeError(e); }
    void pushSize(int w, int h, int rotation = 0) {
        // All three values are in place before the callback, which carries no arguments and leaves
        // the handler to read the getters.
        _w = w;
        _h = h;
        _rotation = rotation;
        if (onResize) onResize();
    }

    int setCount = 0;
    int clearCount = 0;
    int disposeCount = 0;

private:
    FakeScriptPtr _script;
    kit::Completer<> _init;
    webrtc::StreamPtr _source;
    int _w = 0, _h = 0, _rotation = 0;
};

// The root of the fakes. It keeps a shared pointer to each connection, renderer and captured track
// it makes, so the test can still drive and inspect them after the program has let go of them.
class FakeWebrtcEngine : public webrtc::Engine {
public:
    FakeWebrtcEngine() : script(std::make_shared<FakeWebrtcScript>()) {}

    webrtc::Capabilities capabilities() const override { return caps; }
    kit::Task<webrtc::PeerConnectionPtr> createPeerConnection(kit::Value configuration,
                                                              kit::Value constraints) override {
        kit::Value args = {{"configuration", configuration}, {"constraints", constraints}};
        auto step = script->answer("engine", "createPeerConnection", args);
        co_await std::move(step);
        // Numbered from 1 in the order the calls finish, so the first connection logs its
        // operations under "pc1".
        auto pc = std::make_shared<FakePeerConnection>(
            script, "pc" + std::to_string(peerConnections.size() + 1), configuration);
        peerConnections.push_back(pc);
        co_return pc;
    }
    kit::Task<webrtc::StreamPtr> getUserMedia(kit::Value constraints) override {
        auto step = script->answer("engine", "getUserMedia", constraints);
        co_await std::move(step);
        co_return makeStream(constraints);
    }
    kit::Task<webrtc::StreamPtr> getDisplayMedia(kit::Value constraints) override {
        auto step = script->answer("engine", "getDisplayMedia", constraints);
        co_await std::move(step);
        // Has its own operation name for failures and delays but takes its stream from the same
        // source as getUserMedia, so one `nextStreams` queue serves both.
        co_return makeStream(constraints);
    }
    kit::Task<std::vector<webrtc::RtpCodecCapability>>
    receiverCapabilities(webrtc::MediaKind kind) override {
        auto step = script->answer("engine", "receiverCapabilities", webrtc::toText(kind));
        co_await std::move(step);
        std::vector<webrtc::RtpCodecCapability> copy =
            kind == webrtc::MediaKind::audio ? audioCapabilities : videoCapabilities;
        co_return copy;
    }
    webrtc::RendererPtr createVideoRenderer() override {
        // Synchronous, so a scripted failure is thrown straight to the caller and no renderer is
        // added.
        script->record("engine", "createVideoRenderer");
        auto r = std::make_shared<FakeRenderer>(script);
        renderers.push_back(r);
        return r;
    }

    FakeScriptPtr script;
    webrtc::Capabilities caps;
    // Returned by the next capture call instead of a stream built from its constraints; set a
    // stream without tracks to test the missing-track path.
    std::deque<webrtc::StreamPtr> nextStreams;
    // Settings of captured video tracks; drop "facingMode" to model a camera without one.
    kit::Value videoSettings = {
        {"width", 1280}, {"height", 720}, {"frameRate", 30}, {"facingMode", "user"}};
    // The format line is part of what setCodecPreferences logs, so a change here also changes the
    // log entries tests compare.
    std::vector<webrtc::RtpCodecCapability> audioCapabilities = {
        {"audio/opus", 48000, 2, "minptime=10;useinbandfec=1"}};
    // The two H264 entries differ just in their profile-level-id, so code that chooses between
    // them has to look at the format line and not the type alone.
    std::vector<webrtc::RtpCodecCapability> videoCapabilities = {
        {"video/VP8", 90000, std::nullopt, ""},
        {"video/H264", 90000, std::nullopt,
         "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f"},
        {"video/H264", 90000, std::nullopt,
         "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"}};
    std::vector<std::shared_ptr<FakePeerConnection>> peerConnections;
    std::vector<std::shared_ptr<FakeRenderer>> renderers;
    std::vector<std::shared_ptr<FakeTrack>> capturedTracks;

private:
    webrtc::StreamPtr makeStream(const kit::Value &constraints) {
        // A queued stream is returned whatever the constraints ask for, and its tracks are not
        // added to `capturedTracks`.
        if (!nextStreams.empty()) {
            auto s = nextStreams.front();
            nextStreams.pop_front();
            return s;
        }
        std::vector<webrtc::TrackPtr> tracks;
        auto wants = [&](const char *k) {
            // Anything but a boolean false asks for the kind: true and an object of constraints
            // both count, while a missing key does not.
            return constraints.contains(k) && !(constraints[k].is_boolean() && !constraints[k]);
        };
        // Read once, so what one call makes shares a number. It counts tracks, not calls: a first
        // capture of both kinds gives "audio0", "video0" and "stream0", and the next one starts at
        // "audio2".
        const auto n = std::to_string(capturedTracks.size());
        if (wants("audio")) {
            auto t = std::make_shared<FakeTrack>(script, "audio" + n, webrtc::MediaKind::audio);
            capturedTracks.push_back(t);
            tracks.push_back(t);
        }
        if (wants("video")) {
            // Video tracks get the preset camera settings; audio tracks keep the default empty
            // object.
            auto t = std::make_shared<FakeTrack>(script, "video" + n, webrtc::MediaKind::video,
                                                 videoSettings);
            capturedTracks.push_back(t);
            tracks.push_back(t);
        }
        // When neither kind is wanted the stream is still returned, with no tracks.
        return std::make_shared<FakeStream>(script, "stream" + n, std::move(tracks));
    }
};

} // namespace testing_support
