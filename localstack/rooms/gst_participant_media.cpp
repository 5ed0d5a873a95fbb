/*
 * Carries one participant's media over up to two webrtcbin connections: _receiving answers the
 * client's offers and takes its streams and data, _sending offers it the streams of others. An
 * arriving stream ends in a tee, stored in _published under its section; forward(), called on the
 * subscriber's object, taps the publisher's tee and passes the packets on still encoded.
 * GStreamer's callbacks run on its own threads, so they reach the object's state through calls
 * queued to the application's thread, guarded by a weak handle. Each direction runs one offer and
 * answer exchange at a time and holds later requests back meanwhile.
 */
#include "localstack/rooms/gst_participant_media.h"

#include "localstack/common/json.h"
#include "localstack/rooms/sdp_text.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>

#include <QCoreApplication>
#include <QDebug>

#include <cmath>
#include <functional>

namespace localstack::rooms {

namespace {

// How long webrtcbin's jitter buffer may hold packets back to put late ones in order; a larger
// value adds that much delay.
constexpr int kLatencyMs = 50;
// A subscriber that has not answered an offer by then is let go.
constexpr std::int64_t kAnswerWaitMs = 20'000;
// RTP's range for dynamic payload types. Each forwarded track takes one number of its own, so a
// connection has room for 32.
constexpr int kFirstPayload = 96;
constexpr int kLastPayload = 127;
// Levels are measured over this many samples (100 ms at 48 kHz).
constexpr std::size_t kLevelWindow = 4800;

GstElement *make(const char *factory) {
    GstElement *e = gst_element_factory_make(factory, nullptr);
    if (!e) throw std::runtime_error(std::string("GStreamer element missing: ") + factory);
    return e;
}

// The bin takes over the new elements' floating references, so from here on the pipeline owns
// them.
void addAll(GstElement *pipeline, const std::vector<GstElement *> &elements) {
    for (auto *e : elements)
        gst_bin_add(GST_BIN(pipeline), e);
}

// Links each element to the next and stops at the first pair that does not fit. The elements must
// already be in the same bin.
bool chain(const std::vector<GstElement *> &elements) {
    for (std::size_t i = 1; i < elements.size(); ++i)
        if (!gst_element_link(elements[i - 1], elements[i])) return false;
    return true;
}

// Starts from the last element back to the first, so that everything downstream is ready before an
// upstream element can push data into it.
void startAll(const std::vector<GstElement *> &elements) {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
}

// The locked state keeps a state change of the pipeline from waking an element that is being shut
// down. An element has to reach NULL before it is released, and leaving the bin drops the bin's
// reference, so pointers without a reference of their own are dead afterwards.
void removeAll(GstElement *pipeline, const std::vector<GstElement *> &elements) {
    for (auto *e : elements) {
        gst_element_set_locked_state(e, TRUE);
        gst_element_set_state(e, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), e);
    }
}

GstElement *leakyQueue() {
    GstElement *q = make("queue");
    // Never blocks the tee: a branch that cannot take data (a subscriber still negotiating)
    // loses its oldest packets instead of stalling the publisher's other branches.
    g_object_set(q, "leaky", 2, "max-size-buffers", 300u, "max-size-bytes", 0u, "max-size-time",
                 guint64(0), nullptr);
    return q;
}

// Reads a session description property as SDP text, or empty text while none is set. g_object_get
// hands out a copy, which is freed here.
std::string textOf(GstElement *webrtc, const char *property) {
    GstWebRTCSessionDescription *d = nullptr;
    g_object_get(webrtc, property, &d, nullptr);
    if (!d) return {};
    gchar *text = gst_sdp_message_as_text(d->sdp);
    std::string out = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(d);
    return out;
}

// Having no running time asks for the key frame as soon as possible. The event travels upstream,
// against the flow of data, to the publisher's connection, which can turn it into an RTCP request
// to the client.
GstEvent *forceKeyUnit() {
    return gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                gst_structure_new("GstForceKeyUnit", "running-time",
                                                  GST_TYPE_CLOCK_TIME, GST_CLOCK_TIME_NONE,
                                                  "all-headers", G_TYPE_BOOLEAN, TRUE, "count",
                                                  G_TYPE_UINT, 0u, nullptr));
}

// Asks the publisher for a key frame, through the branch's sink pad, so that a new or resumed
// subscriber can start decoding at once.
void requestKeyFrame(GstElement *queue) {
    GstPad *sink = gst_element_get_static_pad(queue, "sink");
    // An event pushed on a sink pad goes to its peer, so the queue must already be linked to the
    // tee. The push takes ownership of the event.
    gst_pad_push_event(sink, forceKeyUnit());
    gst_object_unref(sink);
}

using ReplyFn = std::function<void(const GstStructure *reply)>;

template <class Alive> struct PromiseBox {
    Alive alive;
    ReplyFn fn;
};

// A promise whose reply reaches `fn` on the server's thread, while the owner lives.
template <class Alive> GstPromise *promiseTo(Alive alive, ReplyFn fn) {
    // The promise owns the box and deletes it through the last argument when it is itself freed.
    // That can happen before the queued call runs, so the call below works on copies of `alive`
    // and `fn`.
    auto *box = new PromiseBox<Alive>{std::move(alive), std::move(fn)};
    return gst_promise_new_with_change_func(
        [](GstPromise *promise, gpointer data) {
            auto *b = static_cast<PromiseBox<Alive> *>(data);
            std::shared_ptr<GstStructure> reply;
            // The change function runs once the promise is settled, so this wait does not block.
            // The reply belongs to the promise and is copied to outlive it; an expired or
            // interrupted promise, or one with an empty reply, gives `fn` a null pointer.
            if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
                if (const GstStructure *r = gst_promise_get_reply(promise))
                    reply.reset(gst_structure_copy(r), gst_structure_free);
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive = b->alive, fn = b->fn, reply] {
                    auto a = alive.lock();
                    if (a && *a) fn(reply.get());
                },
                Qt::QueuedConnection);
        },
        box, [](gpointer data) { delete static_cast<PromiseBox<Alive> *>(data); });
}

// Gives empty text when the reply holds no error. A null reply yields "no reply", but webrtcbin
// also answers a successful set-description with no structure, so those callers test `reply` as
// well before they treat the text as a failure.
std::string replyError(const GstStructure *reply) {
    if (!reply) return "no reply";
    if (gst_structure_has_field(reply, "error")) {
        GError *error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        std::string out = error ? error->message : "error";
        if (error) g_error_free(error);
        return out;
    }
    return {};
}

// Loudness of the decoded audio of one published section, measured on a streaming thread.
struct LevelMeter {
    std::weak_ptr<GstParticipantMedia *> alive;
    std::string mid;
    double sum = 0;
    std::size_t samples = 0;
};

} // namespace

// Runs `f` on the application's thread with the live object, or drops it if the object is gone by
// then. Callbacks on streaming threads use this instead of touching members, which have no lock.
template <class F> void GstParticipantMedia::post(const Alive &alive, F f) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, f = std::move(f)]() mutable {
            auto a = alive.lock();
            if (a && *a) f(**a);
        },
        Qt::QueuedConnection);
}

// No reference is taken on the pipeline here, so it has to outlive this object, whose destructor
// still removes elements from it.
GstParticipantMedia::GstParticipantMedia(GstElement *pipeline, std::string sid)
    : _pipeline(pipeline), _sid(std::move(sid)),
      _alive(std::make_shared<GstParticipantMedia *>(this)) {}

GstParticipantMedia::~GstParticipantMedia() {
    *_alive = nullptr;
    // From here on the parts go in order of dependence: the forwards first, as they are linked to
    // other participants' tees and to _sending, then the channels and connections, and last the
    // tees that the arriving streams fed.
    _answerWait.reset();
    for (auto &f : _forwards)
        removeForward(*f);
    _forwards.clear();
    for (auto &[label, channel] : _channels)
        gst_object_unref(channel);
    _channels.clear();
    for (GstElement *w : {_sending, _receiving})
        if (w) {
            // Disconnecting first keeps the shutdown from calling the handlers again, and frees
            // the Alive copy that each of them holds.
            g_signal_handlers_destroy(w);
            removeAll(_pipeline, {w});
        }
    for (auto &[mid, p] : _published) {
        removeAll(_pipeline, p.elements);
        gst_object_unref(p.tee);
    }
}

// Creates one connection, connects its handlers before it starts and leaves it owned by the
// pipeline. Bundling puts all sections on one transport, which is why onPadAdded has to find a
// stream's section by payload type. Only the receiving side listens for pads and data channels, as
// those come from the client.
GstElement *GstParticipantMedia::newWebrtc(bool sending) {
    GstElement *w = make("webrtcbin");
    g_object_set(w, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", kLatencyMs,
                 nullptr);
    auto connect = [&](const char *signal, GCallback cb) {
        // Each handler gets its own heap copy of the weak handle, deleted together with the
        // closure.
        g_signal_connect_data(
            w, signal, cb, new Alive(_alive),
            [](gpointer d, GClosure *) { delete static_cast<Alive *>(d); }, GConnectFlags(0));
    };
    connect("on-ice-candidate", G_CALLBACK(&GstParticipantMedia::onIceCandidate));
    connect("notify::connection-state", G_CALLBACK(&GstParticipantMedia::onConnectionState));
    if (!sending) {
        connect("pad-added", G_CALLBACK(&GstParticipantMedia::onPadAdded));
        connect("on-data-channel", G_CALLBACK(&GstParticipantMedia::onDataChannel));
    }
    gst_bin_add(GST_BIN(_pipeline), w);
    gst_element_sync_state_with_parent(w);
    // Host candidates on loopback as well, so that clients on this machine always meet us.
    GstObject *agent = nullptr;
    g_object_get(w, "ice-agent", &agent, nullptr);
    if (agent) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &ok);
        gst_object_unref(agent);
    }
    return w;
}

// Only reports the failure; what becomes of the participant is up to whoever set the event.
void GstParticipantMedia::fail(const std::string &why) {
    if (_events.failed) _events.failed(why);
}

// --- receiving: the participant's offers, its streams and data ---

void GstParticipantMedia::takeOffer(const std::string &sdp) {
    _offers.push_back(sdp);
    if (!_answering) runOffer();
}

// Takes the oldest offer through three asynchronous steps: set the remote description, create the
// answer, set it as the local description. Each step starts from the reply to the one before, back
// on the application's thread, and the answer is sent to the client only after the last.
void GstParticipantMedia::runOffer() {
    if (_offers.empty()) return;
    const std::string text = _offers.front();
    _offers.erase(_offers.begin());
    GstSDPMessage *msg = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &msg) != GST_SDP_OK) {
        if (msg) gst_sdp_message_free(msg);
        fail("undecodable offer");
        return;
    }
    _answering = true;
    if (!_receiving) _receiving = newWebrtc(false);
    // The description takes over `msg`, so freeing the offer at the end frees the parsed SDP too.
    GstWebRTCSessionDescription *offer =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, msg);
    Alive alive = _alive;
    GstPromise *set = promiseTo(alive, [this, alive, text](const GstStructure *reply) {
        // A missing reply counts as success here; only a reply that carries an error refuses the
        // offer.
        if (const std::string e = replyError(reply); !e.empty() && reply) {
            fail("offer refused: " + e);
            return;
        }
        GstPromise *answering = promiseTo(alive, [this, alive, text](const GstStructure *made) {
            GstWebRTCSessionDescription *answer = nullptr;
            if (!made ||
                !gst_structure_get(made, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer,
                                   nullptr) ||
                !answer) {
                fail("no answer to the offer: " + replyError(made));
                return;
            }
            gchar *answerText = gst_sdp_message_as_text(answer->sdp);
            std::string sdp = answerText ? answerText : "";
            g_free(answerText);
            GstPromise *local = promiseTo(alive, [this, sdp, text](const GstStructure *) {
                roomproto::SignalResponse r;
                r.mutable_answer()->set_type("answer");
                r.mutable_answer()->set_sdp(sdp);
                if (_events.signal) _events.signal(r);
                // Lists the sections on which the client sends, read from its own offer: an audio
                // section with mid "0" that sends gives the pair of "0" and its track id, while a
                // receive-only section is left out.
                std::vector<std::pair<std::string, std::string>> sending;
                for (const auto &s : sdp::parse(text))
                    if ((s.kind == "audio" || s.kind == "video") && s.sends() && !s.mid.empty())
                        sending.emplace_back(s.mid, s.msidTrack);
                if (_events.sendingSections) _events.sendingSections(std::move(sending));
                // Cleared before the next offer is started; the other way round would wipe the
                // mark that runOffer has just set for it.
                _answering = false;
                runOffer();
            });
            g_signal_emit_by_name(_receiving, "set-local-description", answer, local);
            gst_promise_unref(local);
            gst_webrtc_session_description_free(answer);
        });
        g_signal_emit_by_name(_receiving, "create-answer", nullptr, answering);
        gst_promise_unref(answering);
    });
    g_signal_emit_by_name(_receiving, "set-remote-description", offer, set);
    gst_promise_unref(set);
    gst_webrtc_session_description_free(offer);
}

// Runs on a GStreamer thread when a client's stream appears. It builds the receiving end of the
// stream in a local Published and touches no member; the finished record is handed to the object
// in the queued call at the end.
void GstParticipantMedia::onPadAdded(GstElement *webrtc, GstPad *pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    const Alive alive = *static_cast<Alive *>(data);
    // This returns a reference of our own, which keeps the pipeline alive until the queued call
    // has run and releases it.
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    if (!pipeline) return;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    // A new pad may not have caps set yet; the query then gives what it is going to carry.
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    Published p;
    const gchar *encoding = gst_structure_get_string(s, "encoding-name");
    p.encodingName = encoding ? encoding : "";
    gst_structure_get_int(s, "clock-rate", &p.clockRate);
    int payload = -1;
    gst_structure_get_int(s, "payload", &payload);
    gst_structure_get_uint(s, "ssrc", &p.ssrc);
    gst_caps_unref(caps);
    const bool opus = g_ascii_strcasecmp(p.encodingName.c_str(), "OPUS") == 0;
    const bool vp8 = g_ascii_strcasecmp(p.encodingName.c_str(), "VP8") == 0;
    p.video = vp8;

    // The section the packets belong to: on one bundled transport the payload type names it.
    const auto sections = sdp::parse(textOf(webrtc, "remote-description"));
    const int index = sdp::sectionOfPayload(sections, payload);
    const std::string mid = index >= 0 ? sections[std::size_t(index)].mid : std::string();

    try {
        p.tee = make("tee");
        // The tee goes on accepting data whatever branches are attached, so the stream does not
        // stop with a not-linked error as subscribers come and go.
        g_object_set(p.tee, "allow-not-linked", TRUE, nullptr);
        GstElement *q = leakyQueue();
        GstElement *sink = make("fakesink");
        // The sink discards packets as they come. Without sync it does not wait for the clock, and
        // without async it does not hold up the pipeline's state change while it waits for a first
        // buffer.
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        p.elements = {p.tee, q, sink};
        addAll(pipeline, p.elements);
        chain(p.elements);
        // A second branch of the tee decodes Opus only to measure loudness; subscribers get the
        // packets from the tee itself. The result is reported by section, so a stream without a
        // mid gets no meter.
        if (opus && !mid.empty()) {
            GstElement *lq = leakyQueue();
            GstElement *depay = make("rtpopusdepay");
            GstElement *dec = make("opusdec");
            GstElement *conv = make("audioconvert");
            GstElement *filter = make("capsfilter");
            // One channel of 16-bit samples is the layout that the probe below reads, so format
            // and probe have to change together.
            GstCaps *pcm = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE",
                                               "channels", G_TYPE_INT, 1, nullptr);
            g_object_set(filter, "caps", pcm, nullptr);
            gst_caps_unref(pcm);
            GstElement *levelSink = make("fakesink");
            g_object_set(levelSink, "sync", FALSE, "async", FALSE, nullptr);
            const std::vector<GstElement *> meter = {lq, depay, dec, conv, filter, levelSink};
            addAll(pipeline, meter);
            chain(meter);
            gst_element_link(p.tee, lq);
            p.elements.insert(p.elements.end(), meter.begin(), meter.end());
            GstPad *in = gst_element_get_static_pad(levelSink, "sink");
            gst_pad_add_probe(
                in, GST_PAD_PROBE_TYPE_BUFFER,
                [](GstPad *, GstPadProbeInfo *info, gpointer d) -> GstPadProbeReturn {
                    auto *m = static_cast<LevelMeter *>(d);
                    GstMapInfo map;
                    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
                    const auto *samples = reinterpret_cast<const gint16 *>(map.data);
                    for (gsize i = 0; i < map.size / 2; ++i) {
                        // Scales samples to the range from -1 to 1, and the level is the root of
                        // their mean square. If every sample is 16384, v is 0.5, the sum over 4800
                        // samples is 1200, and the level is sqrt(1200 / 4800) = 0.5. With buffers
                        // of 960 samples a level goes out after every fifth.
                        const double v = samples[i] / 32768.0;
                        m->sum += v * v;
                        if (++m->samples == kLevelWindow) {
                            const double level = std::sqrt(m->sum / double(kLevelWindow));
                            m->sum = 0;
                            m->samples = 0;
                            post(m->alive, [mid = m->mid, level](GstParticipantMedia &self) {
                                if (self._events.audioLevel) self._events.audioLevel(mid, level);
                            });
                        }
                    }
                    gst_buffer_unmap(buffer, &map);
                    return GST_PAD_PROBE_OK;
                },
                new LevelMeter{alive, mid, 0, 0},
                [](gpointer d) { delete static_cast<LevelMeter *>(d); });
            gst_object_unref(in);
        }
        GstPad *teeSink = gst_element_get_static_pad(p.tee, "sink");
        const GstPadLinkReturn linked = gst_pad_link(pad, teeSink);
        gst_object_unref(teeSink);
        startAll(p.elements);
        if (linked != GST_PAD_LINK_OK) throw std::runtime_error("cannot link an arriving stream");
    } catch (const std::exception &e) {
        qWarning().noquote() << "rooms:" << e.what();
    }
    // A reference besides the pipeline's, since removeAll drops that one. Whoever ends up holding
    // the record gives this one back: published(), the destructor or the queued call below.
    gst_object_ref(p.tee);
    // Streams of another codec or of no announced section are drained and never forwarded.
    const bool usable = (opus || vp8) && !mid.empty() && p.ssrc != 0;
    if (!usable)
        qInfo().noquote() << "rooms: not forwarding a stream of"
                          << QString::fromStdString(p.encodingName) << "payload" << payload << "mid"
                          << QString::fromStdString(mid);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, pipeline, mid, p, usable]() mutable {
            auto a = alive.lock();
            // Three outcomes: a usable stream is published under its mid; one that cannot be
            // forwarded is stored under a key made from its tee's address, unique among living
            // tees, so that the destructor finds it; and if the object is gone, the elements are
            // taken down right here.
            if (a && *a && usable) {
                (*a)->published(mid, std::move(p));
            } else if (a && *a) {
                // Kept only for the clean-up.
                (*a)->_published["#drained-" + std::to_string(quintptr(p.tee))] = std::move(p);
            } else {
                removeAll(pipeline, p.elements);
                gst_object_unref(p.tee);
            }
            gst_object_unref(pipeline);
        },
        Qt::QueuedConnection);
}

// Takes over the record with its elements and its tee reference. The stream is stored before the
// event is raised, so a handler can call forward() for this mid at once.
void GstParticipantMedia::published(const std::string &mid, Published p) {
    auto it = _published.find(mid);
    if (it != _published.end()) {
        // A new stream on a section (the client restarted its sender): the old one is over.
        removeAll(_pipeline, it->second.elements);
        gst_object_unref(it->second.tee);
        _published.erase(it);
    }
    _published[mid] = std::move(p);
    if (_events.mediaArrived) _events.mediaArrived(mid);
}

// Called off the application's thread when the client opens a channel. The message handler is
// connected right away, while storing the channel for sendData is queued.
void GstParticipantMedia::onDataChannel(GstElement *, GstWebRTCDataChannel *channel,
                                        gpointer data) {
    const Alive alive = *static_cast<Alive *>(data);
    gchar *label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    const std::string name = label ? label : "";
    g_free(label);
    // Only this exact label marks the data as reliable; data on any other channel is reported as
    // not reliable.
    const bool reliable = name == "_reliable";
    using Box = std::pair<Alive, bool>;
    auto onMessage = +[](GstWebRTCDataChannel *, GBytes *bytes, gpointer d) {
        const auto *box = static_cast<Box *>(d);
        gsize size = 0;
        const auto *raw = static_cast<const char *>(g_bytes_get_data(bytes, &size));
        // The bytes belong to the signal's caller, so they are copied before the work moves to
        // another thread.
        QByteArray copy(raw, qsizetype(size));
        post(box->first, [copy, reliable = box->second](GstParticipantMedia &self) {
            if (self._events.data) self._events.data(copy, reliable);
        });
    };
    g_signal_connect_data(
        channel, "on-message-data", reinterpret_cast<GCallback>(onMessage),
        new Box(alive, reliable), [](gpointer d, GClosure *) { delete static_cast<Box *>(d); },
        GConnectFlags(0));
    // This reference keeps the channel alive until the queued call runs; from then on it belongs
    // to the slot in _channels, and the destructor releases it.
    gst_object_ref(channel);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, channel, name] {
            auto a = alive.lock();
            if (!a || !*a) {
                gst_object_unref(channel);
                return;
            }
            auto &slot = (*a)->_channels[name];
            // A channel opened again under the same label replaces the earlier one, whose
            // reference is given back here.
            if (slot) gst_object_unref(slot);
            slot = channel;
        },
        Qt::QueuedConnection);
}

// Sends on a channel that the client opened on the receiving connection. If there is none with the
// label, or it is not open, the bytes are dropped without an error, for reliable data too.
void GstParticipantMedia::sendData(const QByteArray &bytes, bool reliable) {
    auto it = _channels.find(reliable ? "_reliable" : "_lossy");
    if (it == _channels.end()) return;
    GstWebRTCDataChannelState state{};
    g_object_get(it->second, "ready-state", &state, nullptr);
    if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return;
    GBytes *b = g_bytes_new(bytes.constData(), gsize(bytes.size()));
    g_signal_emit_by_name(it->second, "send-data", b);
    g_bytes_unref(b);
}

// --- candidates and transport state ---

void GstParticipantMedia::onIceCandidate(GstElement *webrtc, guint index, gchar *candidate,
                                         gpointer data) {
    const Alive alive = *static_cast<Alive *>(data);
    const std::string text = candidate ? candidate : "";
    post(alive, [webrtc, index, text](GstParticipantMedia &self) {
        // The element may have been removed since the call was queued, so the pointer is only
        // compared until it matches one of the two connections that this object still holds.
        const bool sending = webrtc == self._sending;
        if (!sending && webrtc != self._receiving) return;
        const auto sections = sdp::parse(textOf(webrtc, "local-description"));
        Json init{{"candidate", text}, {"sdpMLineIndex", index}};
        if (index < sections.size()) init["sdpMid"] = sections[index].mid;
        roomproto::SignalResponse r;
        r.mutable_trickle()->set_candidate_init(init.dump());
        // The target is named from the client's side: what we send on is its subscriber
        // connection, and what we receive on is its publisher connection.
        r.mutable_trickle()->set_target(sending ? roomproto::SUBSCRIBER : roomproto::PUBLISHER);
        if (self._events.signal) self._events.signal(r);
    });
}

// Hands a client's candidate to the matching connection. Empty candidate text, the usual sign that
// there are no more, is ignored.
void GstParticipantMedia::takeCandidate(const std::string &candidateInit,
                                        roomproto::SignalTarget target) {
    GstElement *w = target == roomproto::SUBSCRIBER ? _sending : _receiving;
    if (!w) return;
    const Json init = parseJson(candidateInit, 4);
    const auto candidate = textAt(init, "candidate");
    if (!candidate || candidate->empty()) return;
    std::optional<std::int64_t> index = intAt(init, "sdpMLineIndex");
    // Without a line index the mid decides: its position among the sections of the client's
    // description is the index, so mid "b" in sections "a", "b" gives 1. This works only once the
    // remote description is set.
    if (!index) {
        if (const auto mid = textAt(init, "sdpMid")) {
            const auto sections = sdp::parse(textOf(w, "remote-description"));
            for (std::size_t i = 0; i < sections.size(); ++i)
                if (sections[i].mid == *mid) index = std::int64_t(i);
        }
    }
    if (!index || *index < 0 || *index > 64) {
        qInfo().noquote() << "rooms: candidate for no known section from"
                          << QString::fromStdString(_sid);
        return;
    }
    g_signal_emit_by_name(w, "add-ice-candidate", guint(*index), candidate->c_str());
}

void GstParticipantMedia::onConnectionState(GstElement *webrtc, GParamSpec *, gpointer data) {
    GstWebRTCPeerConnectionState state{};
    g_object_get(webrtc, "connection-state", &state, nullptr);
    // Only the final state counts; a connection that is merely disconnected may still recover.
    if (state != GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) return;
    post(*static_cast<Alive *>(data),
         [](GstParticipantMedia &self) { self.fail("media transport failed"); });
}

// --- sending: the others' streams to this participant ---

int GstParticipantMedia::freePayload() {
    for (int p = kFirstPayload; p <= kLastPayload; ++p)
        if (!_usedPayloads.count(p)) return p;
    return -1;
}

// Adds a branch from the publisher's tee to this participant's sending connection: queue, valve,
// capssetter, then webrtcbin. A track that is already forwarded, or whose stream has not arrived,
// changes nothing. Both objects must use the same pipeline, as GStreamer refuses links between
// elements that have no common parent.
void GstParticipantMedia::forward(ParticipantMedia &publisherMedia, const ForwardedTrack &track) {
    for (auto &f : _forwards)
        if (f->trackSid == track.trackSid) return;
    auto *publisher = dynamic_cast<GstParticipantMedia *>(&publisherMedia);
    if (!publisher) return;
    auto src = publisher->_published.find(track.mid);
    if (src == publisher->_published.end()) return;
    const Published &from = src->second;
    const int payload = freePayload();
    if (payload < 0) {
        qWarning().noquote() << "rooms: no payload type left for" << QString::fromStdString(_sid);
        return;
    }
    if (!_sending) _sending = newWebrtc(true);

    auto f = std::make_unique<Forward>();
    f->trackSid = track.trackSid;
    f->publisherSid = track.publisherSid;
    f->payload = payload;
    GstElement *queue = leakyQueue();
    f->valve = make("valve");
    GstElement *setter = make("capssetter");
    GstCaps *caps = gst_caps_new_simple(
        "application/x-rtp", "media", G_TYPE_STRING, from.video ? "video" : "audio",
        "encoding-name", G_TYPE_STRING, from.encodingName.c_str(), "clock-rate", G_TYPE_INT,
        from.clockRate, "payload", G_TYPE_INT, payload, "ssrc", G_TYPE_UINT, from.ssrc, nullptr);
    // Opus is announced in SDP with two channels, as opus/48000/2, whatever the stream really
    // holds.
    if (!from.video) gst_caps_set_simple(caps, "encoding-params", G_TYPE_STRING, "2", nullptr);
    // With "replace" on, the arriving caps are discarded rather than merged, so none of the
    // publisher's own fields reach this subscriber's offer.
    g_object_set(setter, "caps", caps, "replace", TRUE, nullptr);
    f->elements = {queue, f->valve, setter};
    addAll(_pipeline, f->elements);
    chain(f->elements);

    // The packets keep their SSRC, sequence numbers and timestamps; only the payload type is
    // this connection's.
    GstPad *out = gst_element_get_static_pad(setter, "src");
    gst_pad_add_probe(
        out, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER),
        [](GstPad *, GstPadProbeInfo *info, gpointer d) -> GstPadProbeReturn {
            const guint8 pt = guint8(GPOINTER_TO_INT(d));
            // The tee gives the same buffer to all its branches, so it has to be made writable,
            // which copies it if it is shared; otherwise one subscriber's payload type would show
            // up at another. The result may be a new buffer and must go back into the probe's
            // info.
            GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp)) {
                // For example, a publisher's packets of type 96 leave here as type 98 if that is
                // the number this connection gave the track.
                gst_rtp_buffer_set_payload_type(&rtp, pt);
                gst_rtp_buffer_unmap(&rtp);
            }
            return GST_PAD_PROBE_OK;
        },
        GINT_TO_POINTER(payload), nullptr);

    GstPad *sink = gst_element_request_pad_simple(_sending, "sink_%u");
    g_object_get(sink, "transceiver", &f->transceiver, nullptr);
    if (f->transceiver) {
        GstCaps *wanted = gst_caps_copy(caps);
        // The feedback types let the subscriber ask for a key frame when it loses video; audio has
        // no use for them.
        if (from.video)
            gst_caps_set_simple(wanted, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-ccm-fir",
                                G_TYPE_BOOLEAN, TRUE, nullptr);
        g_object_set(f->transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                     "codec-preferences", wanted, nullptr);
        gst_caps_unref(wanted);
    }
    gst_caps_unref(caps);
    const GstPadLinkReturn linked = gst_pad_link(out, sink);
    gst_object_unref(out);
    gst_object_unref(sink);
    startAll(f->elements);
    // A reference of the forward's own, so the tee outlives its publisher's removal until
    // removeForward has released the pad.
    f->tee = GST_ELEMENT(gst_object_ref(from.tee));
    // The tee is joined last, when the branch is linked and started, so the first packets find a
    // complete path.
    f->teePad = gst_element_request_pad_simple(from.tee, "src_%u");
    GstPad *in = gst_element_get_static_pad(queue, "sink");
    const GstPadLinkReturn fed = gst_pad_link(f->teePad, in);
    gst_object_unref(in);
    if (linked != GST_PAD_LINK_OK || fed != GST_PAD_LINK_OK) {
        qWarning().noquote() << "rooms: cannot forward" << QString::fromStdString(track.trackSid)
                             << "to" << QString::fromStdString(_sid);
        removeForward(*f);
        return;
    }
    if (from.video) requestKeyFrame(queue);
    _usedPayloads.insert(payload);
    _forwards.push_back(std::move(f));
    negotiateSubscriber();
}

// Undoes forward(), also when it stopped halfway, since each part is checked before it is
// released. It does not renegotiate: a caller that wants the client to know has to do so
// afterwards.
void GstParticipantMedia::removeForward(Forward &f) {
    if (f.teePad) {
        if (GstPad *peer = gst_pad_get_peer(f.teePad)) {
            gst_pad_unlink(f.teePad, peer);
            gst_object_unref(peer);
        }
        // A request pad may only be released while no data passes through it. The idle probe runs
        // at once if the pad is quiet, otherwise later on the streaming thread, so it holds its
        // own reference to the tee.
        gst_pad_add_probe(
            f.teePad, GST_PAD_PROBE_TYPE_IDLE,
            [](GstPad *pad, GstPadProbeInfo *, gpointer tee) -> GstPadProbeReturn {
                gst_element_release_request_pad(GST_ELEMENT(tee), pad);
                return GST_PAD_PROBE_REMOVE;
            },
            gst_object_ref(f.tee), gst_object_unref);
        gst_object_unref(f.teePad);
        f.teePad = nullptr;
    }
    if (f.tee) gst_object_unref(f.tee);
    f.tee = nullptr;
    removeAll(_pipeline, f.elements);
    f.elements.clear();
    if (f.transceiver) {
        // SDP has no way to take a section out again once it was negotiated, so the section stays
        // and the next offer marks it inactive.
        g_object_set(f.transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE,
                     nullptr);
        gst_object_unref(f.transceiver);
        f.transceiver = nullptr;
    }
}

// Returns right after the first match: erasing invalidates the iterator, and forward() allows only
// one entry per track. An unknown track changes nothing and starts no negotiation.
void GstParticipantMedia::stopForwarding(const std::string &trackSid) {
    for (auto it = _forwards.begin(); it != _forwards.end(); ++it)
        if ((*it)->trackSid == trackSid) {
            removeForward(**it);
            _forwards.erase(it);
            negotiateSubscriber();
            return;
        }
}

void GstParticipantMedia::setForwardingPaused(const std::string &trackSid, bool paused) {
    for (auto &f : _forwards)
        if (f->trackSid == trackSid && f->valve) {
            // A closed valve drops the packets while the branch and its section stay in place, so
            // pausing needs no new offer. Packets were missed meanwhile, which is why resuming
            // asks for a key frame; the first element is the queue that the request needs.
            g_object_set(f->valve, "drop", paused ? TRUE : FALSE, nullptr);
            if (!paused && !f->elements.empty()) requestKeyFrame(f->elements.front());
        }
}

// Makes a new offer for the current set of forwards, one exchange at a time. If three tracks are
// added in a row, the first call starts an offer and the other two only set _subscriberAgain, so a
// single further offer follows the answer and covers both.
void GstParticipantMedia::negotiateSubscriber() {
    if (!_sending) return;
    if (_subscriberBusy) {
        _subscriberAgain = true;
        return;
    }
    _subscriberBusy = true;
    _subscriberAgain = false;
    GstPromise *creating = promiseTo(Alive(_alive), [this](const GstStructure *reply) {
        GstWebRTCSessionDescription *offer = nullptr;
        if (!reply ||
            !gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer,
                               nullptr) ||
            !offer) {
            fail("cannot make an offer: " + replyError(reply));
            return;
        }
        offerCreated(offer);
        gst_webrtc_session_description_free(offer);
    });
    g_signal_emit_by_name(_sending, "create-offer", nullptr, creating);
    gst_promise_unref(creating);
}

// Adopts the offer locally and then sends it to the client. The caller keeps ownership of `offer`
// and frees it.
void GstParticipantMedia::offerCreated(GstWebRTCSessionDescription *offer) {
    gchar *raw = gst_sdp_message_as_text(offer->sdp);
    const std::string text = raw ? raw : "";
    g_free(raw);
    std::map<int, sdp::Msid> msids;
    // The payload type is unique to each forward and so identifies its section. Publisher "P" and
    // track "T" are announced as stream "P|T" with track "T", from which the client can tell whose
    // media it is.
    for (auto &f : _forwards)
        msids[f->payload] = {f->publisherSid + "|" + f->trackSid, f->trackSid};
    const std::string announced = sdp::withMsids(text, msids);
    Alive alive = _alive;
    GstPromise *local = promiseTo(alive, [this, alive, announced](const GstStructure *reply) {
        if (const std::string e = replyError(reply); !e.empty() && reply) {
            fail("own offer refused: " + e);
            return;
        }
        roomproto::SignalResponse r;
        r.mutable_offer()->set_type("offer");
        r.mutable_offer()->set_sdp(announced);
        if (_events.signal) _events.signal(r);
        // The wait starts only when the offer goes out. takeAnswer clears it, and if 20 seconds
        // pass first, the participant is reported as failed.
        _answerWait = kit::Clock::I().oneShot(kAnswerWaitMs, [alive] {
            auto a = alive.lock();
            if (a && *a) (*a)->fail("the offer was not answered");
        });
    });
    // The local description is the offer as webrtcbin made it; the stream names are only in the
    // text for the client.
    g_signal_emit_by_name(_sending, "set-local-description", offer, local);
    gst_promise_unref(local);
}

void GstParticipantMedia::takeAnswer(const std::string &sdp) {
    // _answerWait is set only between sending an offer and taking its answer, so an answer that
    // comes too early, or a second one for the same offer, is ignored.
    if (!_sending || !_subscriberBusy || !_answerWait) {
        qInfo().noquote() << "rooms: an answer nobody asked for from"
                          << QString::fromStdString(_sid);
        return;
    }
    GstSDPMessage *msg = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &msg) != GST_SDP_OK) {
        if (msg) gst_sdp_message_free(msg);
        fail("undecodable answer");
        return;
    }
    _answerWait.reset();
    GstWebRTCSessionDescription *answer =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, msg);
    GstPromise *set = promiseTo(Alive(_alive), [this](const GstStructure *reply) {
        if (const std::string e = replyError(reply); !e.empty() && reply) {
            fail("answer refused: " + e);
            return;
        }
        // The exchange ends here. The busy mark has to be cleared first, or negotiateSubscriber
        // would only note the wish for another round instead of starting it.
        _subscriberBusy = false;
        if (_subscriberAgain) negotiateSubscriber();
    });
    g_signal_emit_by_name(_sending, "set-remote-description", answer, set);
    gst_promise_unref(set);
    gst_webrtc_session_description_free(answer);
}

} // namespace localstack::rooms
