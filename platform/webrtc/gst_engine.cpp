#include "platform/webrtc/gst_engine.h"
#include "platform/webrtc/ice_servers.h"

#include "platform/webrtc/sdp_helper.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QCoreApplication>
#include <QDebug>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <map>
#include <mutex>

namespace webrtc {

namespace {

// ---- threading -------------------------------------------------------------------------------

// GStreamer calls back on its streaming threads; everything of ours runs on the Qt thread. A
// callback only copies what it was given and queues the rest; the object may be gone by then.
template <class Obj, class F> void postTo(std::weak_ptr<Obj> w, F f) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [w = std::move(w), f = std::move(f)]() mutable {
            if (auto s = w.lock()) f(*s);
        },
        Qt::QueuedConnection);
}

template <class Obj> using WeakBox = std::weak_ptr<Obj>;

template <class Obj>
gulong connectWeak(gpointer instance, const char *signal, GCallback cb, std::weak_ptr<Obj> w) {
    return g_signal_connect_data(
        instance, signal, cb, new WeakBox<Obj>(std::move(w)),
        [](gpointer d, GClosure *) { delete static_cast<WeakBox<Obj> *>(d); }, GConnectFlags(0));
}

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

GstElement *make(const char *factory) {
    GstElement *e = gst_element_factory_make(factory, nullptr);
    if (!e) throw kit::PlatformException("missing-element", std::string(factory));
    return e;
}

bool haveElement(const char *factory) {
    GstElementFactory *f = gst_element_factory_find(factory);
    if (!f) return false;
    gst_object_unref(f);
    return true;
}

std::string camel(const std::string &hyphenated) {
    std::string out;
    bool up = false;
    for (char c : hyphenated) {
        if (c == '-' || c == '_') {
            up = true;
            continue;
        }
        out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        up = false;
    }
    return out;
}

// Shared reply of a GstPromise, copied off the streaming thread.
struct Reply {
    GstStructure *s = nullptr;
    ~Reply() {
        if (s) gst_structure_free(s);
    }
};
using ReplyPtr = std::shared_ptr<Reply>;

struct PromiseBox {
    kit::Completer<ReplyPtr> done;
};

void onPromise(GstPromise *promise, gpointer data) {
    auto *box = static_cast<PromiseBox *>(data);
    auto reply = std::make_shared<Reply>();
    const GstStructure *r = gst_promise_get_reply(promise);
    if (r) reply->s = gst_structure_copy(r);
    const bool ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    auto c = box->done;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [c, reply, ok]() mutable {
            GError *err = nullptr;
            if (reply->s && gst_structure_has_field(reply->s, "error"))
                gst_structure_get(reply->s, "error", G_TYPE_ERROR, &err, nullptr);
            if (err) {
                std::string m = err->message;
                g_error_free(err);
                c.completeError(kit::PlatformException("webrtc", m));
            } else if (!ok) {
                c.completeError(kit::PlatformException("webrtc", std::string("interrupted")));
            } else {
                c.complete(reply);
            }
        },
        Qt::QueuedConnection);
}

// A promise whose reply completes the returned completer on the Qt thread.
GstPromise *newPromise(kit::Completer<ReplyPtr> &out) {
    auto *box = new PromiseBox;
    out = box->done;
    return gst_promise_new_with_change_func(
        onPromise, box, [](gpointer d) { delete static_cast<PromiseBox *>(d); });
}

std::optional<SessionDescription> descriptionProperty(GstElement *webrtc, const char *prop) {
    GstWebRTCSessionDescription *d = nullptr;
    g_object_get(webrtc, prop, &d, nullptr);
    if (!d) return std::nullopt;
    gchar *text = gst_sdp_message_as_text(d->sdp);
    SessionDescription out{gst_webrtc_sdp_type_to_string(d->type), text ? text : ""};
    g_free(text);
    gst_webrtc_session_description_free(d);
    return out;
}

kit::Value fieldValue(const GValue *v) {
    switch (G_VALUE_TYPE(v)) {
    case G_TYPE_INT:
        return g_value_get_int(v);
    case G_TYPE_UINT:
        return g_value_get_uint(v);
    case G_TYPE_INT64:
        return g_value_get_int64(v);
    case G_TYPE_UINT64:
        return g_value_get_uint64(v);
    case G_TYPE_DOUBLE:
        return g_value_get_double(v);
    case G_TYPE_FLOAT:
        return g_value_get_float(v);
    case G_TYPE_BOOLEAN:
        return static_cast<bool>(g_value_get_boolean(v));
    case G_TYPE_STRING:
        return g_value_get_string(v) ? g_value_get_string(v) : "";
    default:
        return nullptr;
    }
}

std::vector<StatsReport> toReports(const GstStructure *all) {
    std::vector<StatsReport> out;
    if (!all) return out;
    GEnumClass *types = G_ENUM_CLASS(g_type_class_ref(GST_TYPE_WEBRTC_STATS_TYPE));
    for (int i = 0; i < gst_structure_n_fields(all); ++i) {
        const GValue *v = gst_structure_get_value(all, gst_structure_nth_field_name(all, i));
        if (G_VALUE_TYPE(v) != GST_TYPE_STRUCTURE) continue;
        const GstStructure *s = gst_value_get_structure(v);
        StatsReport r;
        GstWebRTCStatsType type{};
        if (gst_structure_get_enum(s, "type", GST_TYPE_WEBRTC_STATS_TYPE,
                                   reinterpret_cast<gint *>(&type))) {
            GEnumValue *ev = g_enum_get_value(types, type);
            r.type = ev ? ev->value_nick : "";
            if (r.type == "codec-stats") r.type = "codec";
        }
        if (const gchar *id = gst_structure_get_string(s, "id")) r.id = id;
        gst_structure_get_double(s, "timestamp", &r.timestamp);
        for (int f = 0; f < gst_structure_n_fields(s); ++f) {
            std::string name = gst_structure_nth_field_name(s, f);
            if (name == "type" || name == "id" || name == "timestamp") continue;
            auto value = fieldValue(gst_structure_get_value(s, name.c_str()));
            if (!value.is_null()) r.values[camel(name)] = std::move(value);
        }
        out.push_back(std::move(r));
    }
    g_type_class_unref(types);
    // "selected" is not reported per pair; the transport names the selected one.
    for (auto &t : out)
        if (t.type == "transport" && t.values.contains("selectedCandidatePairId"))
            for (auto &p : out)
                if (p.type == "candidate-pair")
                    p.values["selected"] = p.id == t.values["selectedCandidatePairId"];
    return out;
}

// ---- the shared pipeline ---------------------------------------------------------------------

struct Core {
    GstElement *pipeline = nullptr;
    GstEngineOptions options;

    explicit Core(GstEngineOptions o) : options(o) {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        pipeline = gst_pipeline_new("sarn-webrtc");
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(
            bus,
            [](GstBus *, GstMessage *m, gpointer) -> GstBusSyncReply {
                if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
                    GError *err = nullptr;
                    gst_message_parse_error(m, &err, nullptr);
                    qWarning().noquote() << "webrtc pipeline error from"
                                         << GST_OBJECT_NAME(GST_MESSAGE_SRC(m)) << err->message;
                    g_error_free(err);
                }
                return GST_BUS_DROP;
            },
            nullptr, nullptr);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~Core() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    void add(std::initializer_list<GstElement *> elements) {
        for (auto *e : elements)
            gst_bin_add(GST_BIN(pipeline), e);
    }
    static void chain(std::initializer_list<GstElement *> elements) {
        GstElement *prev = nullptr;
        for (auto *e : elements) {
            if (prev && !gst_element_link(prev, e))
                throw kit::PlatformException("link", std::string(GST_OBJECT_NAME(prev)) + " -> " +
                                                         GST_OBJECT_NAME(e));
            prev = e;
        }
    }
    static void start(std::initializer_list<GstElement *> elements) {
        for (auto *e : elements)
            gst_element_sync_state_with_parent(e);
    }
    void remove(const std::vector<GstElement *> &elements) {
        for (auto *e : elements) {
            gst_element_set_locked_state(e, TRUE);
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline), e);
        }
    }
};
using CorePtr = std::shared_ptr<Core>;

// ---- tracks ----------------------------------------------------------------------------------

// A track ends in a tee; senders and renderers hang branches off it.
class GstTrack : public MediaStreamTrack, public std::enable_shared_from_this<GstTrack> {
public:
    GstTrack(CorePtr core, MediaKind kind, std::string id, kit::Value settings)
        : _core(std::move(core)), _kind(kind), _id(std::move(id)), _settings(std::move(settings)) {
        _valve = make("valve");
        _tee = make("tee");
        g_object_set(_tee, "allow-not-linked", TRUE, nullptr);
        _core->add({_valve, _tee});
        Core::chain({_valve, _tee});
        // A sink keeps data flowing with no other consumer, so timing stays live.
        _queue = make("queue");
        _sink = make("fakesink");
        g_object_set(_sink, "sync", FALSE, "async", FALSE, nullptr);
        g_object_set(_queue, "leaky", 2, nullptr);
        _core->add({_queue, _sink});
        Core::chain({_tee, _queue, _sink});
        Core::start({_sink, _queue, _tee, _valve});
    }
    ~GstTrack() override { _core->remove({_source.begin(), _source.end()}); }

    // Elements feeding the valve, first to last; owned by the pipeline from now on.
    void setSource(std::vector<GstElement *> elements) {
        for (auto *e : elements)
            _core->add({e});
        GstElement *prev = nullptr;
        for (auto *e : elements) {
            if (prev) Core::chain({prev, e});
            prev = e;
        }
        Core::chain({elements.back(), _valve});
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            gst_element_sync_state_with_parent(*it);
        _source = std::move(elements);
    }

    std::string id() const override { return _id; }
    MediaKind kind() const override { return _kind; }
    bool enabled() const override { return _enabled; }
    void setEnabled(bool on) override {
        _enabled = on;
        g_object_set(_valve, "drop", (on && !_ended) ? FALSE : TRUE, nullptr);
    }
    void stop() override {
        if (_ended) return;
        _ended = true;
        g_object_set(_valve, "drop", TRUE, nullptr);
        for (auto *e : _source) {
            gst_element_set_locked_state(e, TRUE);
            gst_element_set_state(e, GST_STATE_NULL);
        }
    }
    bool ended() const override { return _ended; }
    kit::Value settings() const override { return _settings; }

    // A new branch of the tee into `sinkPad`. Returns the tee pad, for unlink().
    GstPad *link(GstPad *sinkPad) {
        GstPad *src = gst_element_request_pad_simple(_tee, "src_%u");
        if (gst_pad_link(src, sinkPad) != GST_PAD_LINK_OK) {
            gst_element_release_request_pad(_tee, src);
            gst_object_unref(src);
            throw kit::PlatformException("link", std::string("track branch"));
        }
        return src;
    }
    // Unlinks a branch made by link() once no buffer is passing.
    void unlink(GstPad *teePad) {
        gst_pad_add_probe(
            teePad, GST_PAD_PROBE_TYPE_IDLE,
            [](GstPad *pad, GstPadProbeInfo *, gpointer tee) -> GstPadProbeReturn {
                if (GstPad *peer = gst_pad_get_peer(pad)) {
                    gst_pad_unlink(pad, peer);
                    gst_object_unref(peer);
                }
                gst_element_release_request_pad(GST_ELEMENT(tee), pad);
                return GST_PAD_PROBE_REMOVE;
            },
            gst_object_ref(_tee), gst_object_unref);
        gst_object_unref(teePad);
    }
    GstElement *tee() const { return _tee; }

private:
    CorePtr _core;
    MediaKind _kind;
    std::string _id;
    kit::Value _settings;
    GstElement *_valve, *_tee, *_queue, *_sink;
    std::vector<GstElement *> _source;
    bool _enabled = true;
    bool _ended = false;
};

class GstStream : public MediaStream {
public:
    GstStream(std::string id, std::vector<TrackPtr> tracks)
        : _id(std::move(id)), _tracks(std::move(tracks)) {}
    std::string id() const override { return _id; }
    std::vector<TrackPtr> tracks() const override { return _tracks; }
    void addTrack(TrackPtr t) { _tracks.push_back(std::move(t)); }
    kit::Task<> dispose() override {
        for (auto &t : _tracks)
            t->stop();
        _tracks.clear();
        co_return;
    }

private:
    std::string _id;
    std::vector<TrackPtr> _tracks;
};

// ---- renderer --------------------------------------------------------------------------------

class GstRenderer : public VideoRenderer, public std::enable_shared_from_this<GstRenderer> {
public:
    explicit GstRenderer(CorePtr core) : _core(std::move(core)) {}
    ~GstRenderer() override { detach(); }

    kit::Task<> initialize() override { co_return; }
    void setSource(StreamPtr stream) override {
        detach();
        _stream = std::move(stream);
        if (!_stream) return;
        auto videos = _stream->videoTracks();
        auto track = videos.empty() ? nullptr : std::dynamic_pointer_cast<GstTrack>(videos[0]);
        if (!track) return;
        _queue = make("queue");
        g_object_set(_queue, "leaky", 2, "max-size-buffers", 2, nullptr);
        _convert = make("videoconvert");
        _sink = make("appsink");
        GstCaps *caps = gst_caps_from_string("video/x-raw,format=RGBA");
        g_object_set(_sink, "caps", caps, "sync", FALSE, "async", FALSE, "max-buffers", 1, "drop",
                     TRUE, "emit-signals", TRUE, nullptr);
        gst_caps_unref(caps);
        connectWeak<GstRenderer>(_sink, "new-sample", G_CALLBACK(&GstRenderer::onSample),
                                 weak_from_this());
        _core->add({_queue, _convert, _sink});
        Core::chain({_queue, _convert, _sink});
        Core::start({_sink, _convert, _queue});
        GstPad *sinkPad = gst_element_get_static_pad(_queue, "sink");
        _teePad = track->link(sinkPad);
        gst_object_unref(sinkPad);
        _track = track;
    }
    StreamPtr source() const override { return _stream; }
    int videoWidth() const override { return _w; }
    int videoHeight() const override { return _h; }
    int rotation() const override { return 0; }
    kit::Task<> dispose() override {
        detach();
        _stream.reset();
        co_return;
    }

private:
    static GstFlowReturn onSample(GstElement *sink, gpointer data) {
        GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
        if (!sample) return GST_FLOW_OK;
        GstCaps *caps = gst_sample_get_caps(sample);
        const GstStructure *s = gst_caps_get_structure(caps, 0);
        int w = 0, h = 0;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        GstMapInfo map;
        QImage image;
        GstBuffer *buf = gst_sample_get_buffer(sample);
        if (w > 0 && h > 0 && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            // RGBA rows are padded to 4 bytes, which a width in RGBA pixels already is.
            if (map.size >= static_cast<gsize>(w) * h * 4)
                image = QImage(map.data, w, h, w * 4, QImage::Format_RGBA8888).copy();
            gst_buffer_unmap(buf, &map);
        }
        gst_sample_unref(sample);
        if (image.isNull()) return GST_FLOW_OK;
        postTo(*static_cast<WeakBox<GstRenderer> *>(data),
               [image](GstRenderer &r) { r.deliver(image); });
        return GST_FLOW_OK;
    }

    void deliver(const QImage &image) {
        const bool resized = image.width() != _w || image.height() != _h;
        _w = image.width();
        _h = image.height();
        if (resized && onResize) onResize();
        if (onFrame) onFrame({image, 0});
    }

    void detach() {
        if (!_track) return;
        _track->unlink(_teePad);
        g_signal_handlers_disconnect_matched(_sink, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&GstRenderer::onSample),
                                             nullptr);
        _core->remove({_sink, _convert, _queue});
        _track.reset();
    }

    CorePtr _core;
    StreamPtr _stream;
    std::shared_ptr<GstTrack> _track;
    GstPad *_teePad = nullptr;
    GstElement *_queue = nullptr, *_convert = nullptr, *_sink = nullptr;
    int _w = 0, _h = 0;
};

// ---- data channels ---------------------------------------------------------------------------

class GstDataChannel : public DataChannel, public std::enable_shared_from_this<GstDataChannel> {
public:
    // Takes a reference of `ch`. Safe to call on a streaming thread: it only wires signals.
    static std::shared_ptr<GstDataChannel> wrap(GstWebRTCDataChannel *ch) {
        auto dc = std::shared_ptr<GstDataChannel>(new GstDataChannel(ch));
        auto w = std::weak_ptr<GstDataChannel>(dc);
        connectWeak(ch, "notify::ready-state", G_CALLBACK(&GstDataChannel::onStateNotify), w);
        connectWeak(ch, "on-message-data", G_CALLBACK(&GstDataChannel::onData), w);
        connectWeak(ch, "on-message-string", G_CALLBACK(&GstDataChannel::onString), w);
        connectWeak(ch, "on-buffered-amount-low", G_CALLBACK(&GstDataChannel::onLow), w);
        return dc;
    }
    ~GstDataChannel() override {
        g_signal_handlers_destroy(_ch);
        gst_object_unref(_ch);
    }

    int id() const override {
        gint id = -1;
        g_object_get(_ch, "id", &id, nullptr);
        return id;
    }
    std::string label() const override {
        gchar *l = nullptr;
        g_object_get(_ch, "label", &l, nullptr);
        std::string out = l ? l : "";
        g_free(l);
        return out;
    }
    DataChannelState state() const override {
        GstWebRTCDataChannelState s{};
        g_object_get(_ch, "ready-state", &s, nullptr);
        return toState(s);
    }
    kit::Task<> send(DataChannelMessage m) override {
        if (state() != DataChannelState::open)
            throw kit::StateError("data channel " + label() + " is not open");
        GError *err = nullptr;
        gboolean ok;
        if (m.binary) {
            GBytes *b = g_bytes_new(m.data.constData(), m.data.size());
            ok = gst_webrtc_data_channel_send_data_full(_ch, b, &err);
            g_bytes_unref(b);
        } else {
            ok = gst_webrtc_data_channel_send_string_full(_ch, m.data.constData(), &err);
        }
        if (!ok) {
            std::string msg = err ? err->message : "send failed";
            if (err) g_error_free(err);
            throw kit::PlatformException("datachannel", msg);
        }
        co_return;
    }
    std::uint64_t bufferedAmount() const override {
        guint64 b = 0;
        g_object_get(_ch, "buffered-amount", &b, nullptr);
        return b;
    }
    std::uint64_t bufferedAmountLowThreshold() const override {
        guint64 b = 0;
        g_object_get(_ch, "buffered-amount-low-threshold", &b, nullptr);
        return b;
    }
    void setBufferedAmountLowThreshold(std::uint64_t b) override {
        g_object_set(_ch, "buffered-amount-low-threshold", static_cast<guint64>(b), nullptr);
    }
    kit::Task<> close() override {
        gst_webrtc_data_channel_close(_ch);
        co_return;
    }

private:
    explicit GstDataChannel(GstWebRTCDataChannel *ch)
        : _ch(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(ch))) {}

    static DataChannelState toState(GstWebRTCDataChannelState s) {
        switch (s) {
        case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
            return DataChannelState::open;
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
            return DataChannelState::closing;
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
            return DataChannelState::closed;
        default:
            return DataChannelState::connecting;
        }
    }
    static void onStateNotify(GObject *obj, GParamSpec *, gpointer data) {
        GstWebRTCDataChannelState s{};
        g_object_get(obj, "ready-state", &s, nullptr);
        const auto state = toState(s);
        postTo(*static_cast<WeakBox<GstDataChannel> *>(data), [state](GstDataChannel &dc) {
            if (dc._lastState == state) return;
            dc._lastState = state;
            if (dc.onStateChange) dc.onStateChange(state);
        });
    }
    static void onData(GstWebRTCDataChannel *, GBytes *bytes, gpointer data) {
        gsize n = 0;
        const auto *p = static_cast<const char *>(bytes ? g_bytes_get_data(bytes, &n) : nullptr);
        DataChannelMessage m{true, QByteArray(p ? p : "", static_cast<qsizetype>(n))};
        postTo(*static_cast<WeakBox<GstDataChannel> *>(data), [m](GstDataChannel &dc) {
            if (dc.onMessage) dc.onMessage(m);
        });
    }
    static void onString(GstWebRTCDataChannel *, const gchar *text, gpointer data) {
        DataChannelMessage m{false, QByteArray(text ? text : "")};
        postTo(*static_cast<WeakBox<GstDataChannel> *>(data), [m](GstDataChannel &dc) {
            if (dc.onMessage) dc.onMessage(m);
        });
    }
    static void onLow(GstWebRTCDataChannel *, gpointer data) {
        postTo(*static_cast<WeakBox<GstDataChannel> *>(data), [](GstDataChannel &dc) {
            if (dc.onBufferedAmountLow) dc.onBufferedAmountLow();
        });
    }

    GstWebRTCDataChannel *_ch;
    DataChannelState _lastState = DataChannelState::connecting;
};

// ---- senders, receivers, transceivers --------------------------------------------------------

struct CodecInfo {
    const char *mime;
    const char *encodingName;
    int clockRate;
    const char *encoder;
    const char *payloader;
    const char *depayloader;
    const char *decoder;
};

const CodecInfo kCodecs[] = {
    {"audio/opus", "OPUS", 48000, "opusenc", "rtpopuspay", "rtpopusdepay", "opusdec"},
    {"video/VP8", "VP8", 90000, "vp8enc", "rtpvp8pay", "rtpvp8depay", "vp8dec"},
    {"video/VP9", "VP9", 90000, "vp9enc", "rtpvp9pay", "rtpvp9depay", "vp9dec"},
    {"video/H264", "H264", 90000, "openh264enc", "rtph264pay", "rtph264depay", "openh264dec"},
};

const CodecInfo *codecByEncodingName(const std::string &name) {
    for (auto &c : kCodecs)
        if (g_ascii_strcasecmp(c.encodingName, name.c_str()) == 0) return &c;
    return nullptr;
}

class GstSender : public RtpSender, public std::enable_shared_from_this<GstSender> {
public:
    GstSender(CorePtr core, MediaKind kind, const CodecInfo &codec, int payload,
              std::vector<RtpEncoding> encodings)
        : _core(std::move(core)), _kind(kind), _id(newId()) {
        _params.encodings = encodings.empty() ? std::vector<RtpEncoding>{{}} : encodings;
        _queue = make("queue");
        _valve = make("valve");
        _encoder = make(codec.encoder);
        _payloader = make(codec.payloader);
        g_object_set(_payloader, "pt", payload, nullptr);
        if (kind == MediaKind::video) {
            _convert = make("videoconvert");
            _scale = make("videoscale");
            _rate = make("videorate");
            _caps = make("capsfilter");
            g_object_set(_rate, "drop-only", TRUE, nullptr);
            if (g_str_equal(codec.encoder, "vp8enc"))
                g_object_set(_encoder, "deadline", G_GINT64_CONSTANT(1), "keyframe-max-dist", 30,
                             "cpu-used", 8, nullptr);
            _elements = {_queue, _valve, _convert, _scale, _rate, _caps, _encoder, _payloader};
        } else {
            _convert = make("audioconvert");
            _scale = make("audioresample");
            _elements = {_queue, _valve, _convert, _scale, _encoder, _payloader};
        }
        for (auto *e : _elements)
            _core->add({e});
        for (std::size_t i = 1; i < _elements.size(); ++i)
            Core::chain({_elements[i - 1], _elements[i]});
        apply();
    }
    ~GstSender() override { detachTrack(); }

    void start() {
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
        if (track && (!gt || track->kind() != _kind))
            throw kit::ArgumentError("track of another kind or engine");
        detachTrack();
        _track = gt;
        if (!gt) return;
        GstPad *sinkPad = gst_element_get_static_pad(_queue, "sink");
        _teePad = gt->link(sinkPad);
        gst_object_unref(sinkPad);
        apply();
    }
    void detachTrack() {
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

    std::weak_ptr<class GstPc> pc;
    GstPad *webrtcPad = nullptr;

private:
    // Active through the valve, bitrate on the encoder, frame rate and scale through caps.
    void apply() {
        const RtpEncoding &e = _params.encodings.front();
        g_object_set(_valve, "drop", e.active ? FALSE : TRUE, nullptr);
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
        if (e.maxFramerate && *e.maxFramerate > 0)
            gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1,
                                static_cast<int>(*e.maxFramerate * 1000), 1000, nullptr);
        const double scale = e.scaleResolutionDownBy.value_or(1.0);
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
        : _t(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(t))), _kind(kind),
          _sender(std::move(sender)), _receiver(std::move(receiver)) {}
    ~GstTransceiver() override { gst_object_unref(_t); }

    std::optional<std::string> mid() const override {
        gchar *m = nullptr;
        g_object_get(_t, "mid", &m, nullptr);
        std::optional<std::string> out;
        if (m) out = m;
        g_free(m);
        return out;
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
        if (!_sendCaps) co_return;
        const GstStructure *s = gst_caps_get_structure(_sendCaps, 0);
        const std::string name = gst_structure_get_string(s, "encoding-name");
        const CodecInfo *ours = codecByEncodingName(name);
        bool listed = codecs.empty();
        for (auto &c : codecs)
            if (ours && g_ascii_strcasecmp(c.mimeType.c_str(), ours->mime) == 0) listed = true;
        if (!listed) throw kit::UnsupportedError("codec of the sender not in the preferences");
        g_object_set(_t, "codec-preferences", _sendCaps, nullptr);
        co_return;
    }
    void setSendCaps(GstCaps *caps) {
        if (_sendCaps) gst_caps_unref(_sendCaps);
        _sendCaps = gst_caps_ref(caps);
        g_object_set(_t, "codec-preferences", caps, nullptr);
    }
    GstWebRTCRTPTransceiver *raw() const { return _t; }
    void setReceiver(std::shared_ptr<GstReceiver> r) { _receiver = std::move(r); }

private:
    GstWebRTCRTPTransceiver *_t;
    MediaKind _kind;
    std::shared_ptr<GstSender> _sender;
    std::shared_ptr<GstReceiver> _receiver;
    GstCaps *_sendCaps = nullptr;
};

// ---- peer connection -------------------------------------------------------------------------

class GstPc : public PeerConnection, public std::enable_shared_from_this<GstPc> {
public:
    explicit GstPc(CorePtr core) : _core(std::move(core)) {}
    ~GstPc() override { shutdown(); }

    void init(const kit::Value &config) {
        _webrtc = make("webrtcbin");
        g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        applyConfiguration(config, true);
        auto w = weak_from_this();
        connectWeak(_webrtc, "on-ice-candidate", G_CALLBACK(&GstPc::onCandidate), w);
        connectWeak(_webrtc, "notify::connection-state", G_CALLBACK(&GstPc::onStateNotify), w);
        connectWeak(_webrtc, "notify::ice-connection-state", G_CALLBACK(&GstPc::onStateNotify), w);
        connectWeak(_webrtc, "notify::signaling-state", G_CALLBACK(&GstPc::onStateNotify), w);
        connectWeak(_webrtc, "on-data-channel", G_CALLBACK(&GstPc::onRemoteChannel), w);
        connectWeak(_webrtc, "pad-added", G_CALLBACK(&GstPc::onPadAdded), w);
        _core->add({_webrtc});
        gst_element_sync_state_with_parent(_webrtc);
        // Host candidates on loopback as well, so two local peers meet without any server.
        GstObject *agent = nullptr;
        g_object_get(_webrtc, "ice-agent", &agent, nullptr);
        if (agent) {
            gboolean ok = FALSE;
            g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &ok);
            gst_object_unref(agent);
        }
    }

    kit::Task<SessionDescription> createOffer(kit::Value options) override {
        if (options.is_object() && options.value("iceRestart", false))
            throw kit::UnsupportedError("ICE restart");
        ensureOpen();
        kit::Completer<ReplyPtr> c;
        GstPromise *p = newPromise(c);
        g_signal_emit_by_name(_webrtc, "create-offer", nullptr, p);
        gst_promise_unref(p);
        ReplyPtr reply = co_await c;
        auto d = takeDescription(reply, "offer");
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
        ensureOpen();
        if (c.candidate.empty()) co_return; // end of candidates
        std::optional<int> index = c.sdpMLineIndex;
        if (!index && c.sdpMid) {
            auto remote = description("remote");
            if (remote) index = sdp::indexOfMid(remote->sdp, *c.sdpMid);
        }
        if (!index || *index < 0) throw kit::ArgumentError("candidate for an unknown m-line");
        g_signal_emit_by_name(_webrtc, "add-ice-candidate", static_cast<guint>(*index),
                              c.candidate.c_str());
        co_return;
    }
    kit::Task<> restartIce() override {
        throw kit::UnsupportedError("ICE restart");
        co_return;
    }
    kit::Task<> setConfiguration(kit::Value configuration) override {
        ensureOpen();
        applyConfiguration(configuration, false);
        co_return;
    }

    kit::Task<TransceiverPtr> addTransceiver(MediaKind kind, TrackPtr track,
                                             TransceiverInit init) override {
        ensureOpen();
        if (init.sendEncodings.size() > 1)
            throw kit::UnsupportedError("more than one send encoding");
        const CodecInfo &codec = kind == MediaKind::audio ? kCodecs[0] : kCodecs[1];
        const int payload = _nextPayload++;
        auto sender = std::make_shared<GstSender>(_core, kind, codec, payload, init.sendEncodings);
        sender->pc = weak_from_this();
        GstPad *pad = gst_element_request_pad_simple(_webrtc, "sink_%u");
        if (!pad) throw kit::PlatformException("webrtc", std::string("no sink pad"));
        sender->webrtcPad = pad;
        GstWebRTCRTPTransceiver *raw = nullptr;
        g_object_get(pad, "transceiver", &raw, nullptr);
        if (!raw) throw kit::PlatformException("webrtc", std::string("pad without transceiver"));
        auto t = std::make_shared<GstTransceiver>(raw, kind, sender, nullptr);
        gst_object_unref(raw);
        t->setDirectionNow(init.direction);
        GstCaps *caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING,
                                            toText(kind).c_str(), "encoding-name", G_TYPE_STRING,
                                            codec.encodingName, "payload", G_TYPE_INT, payload,
                                            "clock-rate", G_TYPE_INT, codec.clockRate, nullptr);
        if (kind == MediaKind::audio)
            gst_caps_set_simple(caps, "encoding-params", G_TYPE_STRING, "2", nullptr);
        t->setSendCaps(caps);
        gst_caps_unref(caps);
        GstPad *out = gst_element_get_static_pad(sender->output(), "src");
        const auto linked = gst_pad_link(out, pad);
        gst_object_unref(out);
        if (linked != GST_PAD_LINK_OK)
            throw kit::PlatformException("link", std::string("sender to webrtcbin"));
        sender->start();
        if (track) sender->attach(track);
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
        for (auto &t : _transceivers)
            if (t->sender()) out.push_back(t->sender());
        return out;
    }
    kit::Task<> removeTrack(SenderPtr sender) override {
        for (auto &t : _transceivers)
            if (sender && t->sender() == sender) {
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
        if (init.maxRetransmits)
            gst_structure_set(opts, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
        if (init.maxPacketLifeTime)
            gst_structure_set(opts, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime,
                              nullptr);
        if (init.id) gst_structure_set(opts, "id", G_TYPE_INT, *init.id, nullptr);
        GstWebRTCDataChannel *ch = nullptr;
        g_signal_emit_by_name(_webrtc, "create-data-channel", label.c_str(), opts, &ch);
        gst_structure_free(opts);
        if (!ch) throw kit::PlatformException("webrtc", "cannot create data channel " + label);
        auto dc = GstDataChannel::wrap(ch);
        gst_object_unref(ch);
        co_return dc;
    }
    kit::Task<std::vector<StatsReport>> getStats() override {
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
        if (!_webrtc) co_return;
        shutdown();
        setSignaling(SignalingState::closed);
        if (_connection != PeerConnectionState::closed) {
            _connection = PeerConnectionState::closed;
            if (onConnectionState) onConnectionState(_connection);
        }
        co_return;
    }
    kit::Task<> dispose() override {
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
        for (auto &t : _transceivers)
            if (t->gstSender()) t->gstSender()->detachTrack();
        GstElement *w = _webrtc;
        _webrtc = nullptr;
        g_signal_handlers_destroy(w);
        _core->remove({w});
    }

    // {"iceServers":[{"urls":[...],"username","credential"}],"iceTransportPolicy":"relay"}
    void applyConfiguration(const kit::Value &config, bool first) {
        if (!config.is_object()) return;
        if (config.value("iceTransportPolicy", "") == "relay")
            g_object_set(_webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY,
                         nullptr);
        if (!config.contains("iceServers") || !config["iceServers"].is_array()) return;
        bool stunSet = !first;
        for (auto &server : config["iceServers"]) {
            if (!server.is_object() || !server.contains("urls")) continue;
            std::vector<std::string> urls;
            if (server["urls"].is_string())
                urls.push_back(server["urls"]);
            else if (server["urls"].is_array())
                for (auto &u : server["urls"])
                    if (u.is_string()) urls.push_back(u);
            const std::string user = server.value("username", "");
            const std::string pass = server.value("credential", "");
            for (auto &u : urls) {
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

    static SessionDescription takeDescription(const ReplyPtr &reply, const char *field) {
        GstWebRTCSessionDescription *d = nullptr;
        if (!reply->s ||
            !gst_structure_get(reply->s, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr) ||
            !d)
            throw kit::PlatformException("webrtc", std::string("no ") + field);
        gchar *text = gst_sdp_message_as_text(d->sdp);
        SessionDescription out{field, text ? text : ""};
        g_free(text);
        gst_webrtc_session_description_free(d);
        return out;
    }

    // webrtcbin writes no a=msid of ours; the receiving side takes stream and track ids from it.
    std::string withMsids(std::string text) const {
        auto sections = sdp::parse(text);
        std::vector<int> media;
        for (std::size_t i = 0; i < sections.size(); ++i)
            if (sections[i].kind == "audio" || sections[i].kind == "video")
                media.push_back(static_cast<int>(i));
        std::vector<int> used;
        std::vector<std::pair<int, const GstTransceiver *>> placed;
        std::vector<const GstTransceiver *> unplaced;
        for (auto &t : _transceivers) {
            guint idx = G_MAXUINT;
            g_object_get(t->raw(), "mlineindex", &idx, nullptr);
            if (idx != G_MAXUINT && idx < sections.size()) {
                placed.push_back({static_cast<int>(idx), t.get()});
                used.push_back(static_cast<int>(idx));
            } else {
                unplaced.push_back(t.get());
            }
        }
        auto next = unplaced.begin();
        for (int i : media)
            if (std::find(used.begin(), used.end(), i) == used.end() && next != unplaced.end())
                placed.push_back({i, *next++});
        for (auto &[i, t] : placed) {
            auto it = _msids.find(t);
            if (it != _msids.end()) text = sdp::setMsid(text, i, it->second);
        }
        return text;
    }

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
        refreshStates();
    }

    std::optional<SessionDescription> description(const char *side) const {
        if (!_webrtc) return std::nullopt;
        const std::string pending = std::string("pending-") + side + "-description";
        const std::string current = std::string("current-") + side + "-description";
        auto d = descriptionProperty(_webrtc, pending.c_str());
        if (!d) d = descriptionProperty(_webrtc, current.c_str());
        return d;
    }

    void setSignaling(SignalingState s) {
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
        postTo(*static_cast<WeakBox<GstPc> *>(data), [](GstPc &pc) { pc.refreshStates(); });
    }

    static void onCandidate(GstElement *, guint index, gchar *candidate, gpointer data) {
        std::string text = candidate ? candidate : "";
        postTo(*static_cast<WeakBox<GstPc> *>(data), [index, text](GstPc &pc) {
            IceCandidate c{text, std::nullopt, static_cast<int>(index)};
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
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        // Until the decode chain is linked on the Qt thread, the pad's buffers are dropped
        // rather than pushed into nothing (which would stop the stream).
        const gulong probe = gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad *, GstPadProbeInfo *, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr,
            nullptr);
        GstPad *ref = GST_PAD(gst_object_ref(pad));
        auto holder = std::shared_ptr<GstPad>(ref, [](GstPad *p) { gst_object_unref(p); });
        postTo(*static_cast<WeakBox<GstPc> *>(data),
               [holder, probe](GstPc &pc) { pc.linkRemote(holder.get(), probe); });
    }

    void linkRemote(GstPad *pad, gulong probe) {
        try {
            GstCaps *caps = gst_pad_get_current_caps(pad);
            if (!caps) caps = gst_pad_query_caps(pad, nullptr);
            const GstStructure *s = gst_caps_get_structure(caps, 0);
            const gchar *enc = gst_structure_get_string(s, "encoding-name");
            const CodecInfo *codec = codecByEncodingName(enc ? enc : "");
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
            std::vector<GstElement *> chain = {
                make(codec->depayloader), make(codec->decoder),
                make(kind == MediaKind::audio ? "audioconvert" : "videoconvert")};
            GstElement *depay = chain.front();
            track->setSource(chain);
            GstPad *sink = gst_element_get_static_pad(depay, "sink");
            const auto linked = gst_pad_link(pad, sink);
            gst_object_unref(sink);
            gst_pad_remove_probe(pad, probe);
            if (linked != GST_PAD_LINK_OK)
                throw kit::PlatformException("link", std::string("remote track"));

            auto &stream = _remoteStreams[msid.streamId];
            if (!stream)
                stream = std::make_shared<GstStream>(msid.streamId, std::vector<TrackPtr>{});
            stream->addTrack(track);
            auto receiver = std::make_shared<GstReceiver>(track, weak_from_this(), pad);
            TransceiverPtr transceiver;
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
    std::map<const GstTransceiver *, sdp::Msid> _msids;
    std::map<std::string, std::shared_ptr<GstStream>> _remoteStreams;
    SignalingState _signaling = SignalingState::stable;
    PeerConnectionState _connection = PeerConnectionState::newState;
    IceConnectionState _ice = IceConnectionState::newState;
};

kit::Task<std::vector<StatsReport>> GstSender::getStats() {
    auto p = pc.lock();
    if (!p) co_return std::vector<StatsReport>{};
    auto task = p->stats(webrtcPad);
    auto out = co_await std::move(task);
    co_return out;
}

kit::Task<std::vector<StatsReport>> GstReceiver::getStats() {
    auto p = pc.lock();
    if (!p) co_return std::vector<StatsReport>{};
    auto task = p->stats(pad);
    auto out = co_await std::move(task);
    co_return out;
}

// ---- the engine ------------------------------------------------------------------------------

int intOf(const kit::Value &v, const char *key, int fallback) {
    if (!v.is_object() || !v.contains(key)) return fallback;
    const auto &x = v[key];
    if (x.is_number()) return static_cast<int>(x.get<double>());
    if (x.is_object() && x.contains("ideal") && x["ideal"].is_number())
        return static_cast<int>(x["ideal"].get<double>());
    return fallback;
}

bool wanted(const kit::Value &c, const char *key) {
    return c.is_object() && c.contains(key) && !c[key].is_null() &&
           !(c[key].is_boolean() && !c[key].get<bool>());
}

class GstEngineImpl : public Engine {
public:
    explicit GstEngineImpl(GstEngineOptions o) : _core(std::make_shared<Core>(o)) {}

    Capabilities capabilities() const override { return {}; }

    kit::Task<PeerConnectionPtr> createPeerConnection(kit::Value configuration,
                                                      kit::Value) override {
        auto pc = std::make_shared<GstPc>(_core);
        pc->init(configuration);
        co_return pc;
    }
    kit::Task<StreamPtr> getUserMedia(kit::Value constraints) override {
        std::vector<TrackPtr> tracks;
        if (wanted(constraints, "audio")) tracks.push_back(audioTrack());
        if (wanted(constraints, "video")) tracks.push_back(videoTrack(constraints["video"], false));
        co_return std::make_shared<GstStream>(newId(), std::move(tracks));
    }
    kit::Task<StreamPtr> getDisplayMedia(kit::Value constraints) override {
        std::vector<TrackPtr> tracks;
        tracks.push_back(videoTrack(constraints.is_object() && constraints.contains("video")
                                        ? constraints["video"]
                                        : kit::Value::object(),
                                    true));
        co_return std::make_shared<GstStream>(newId(), std::move(tracks));
    }
    kit::Task<std::vector<RtpCodecCapability>> receiverCapabilities(MediaKind kind) override {
        std::vector<RtpCodecCapability> out;
        for (auto &c : kCodecs) {
            const bool audio = g_str_has_prefix(c.mime, "audio/");
            if (audio != (kind == MediaKind::audio)) continue;
            if (!haveElement(c.depayloader) || !haveElement(c.decoder)) continue;
            if (audio) {
                out.push_back({c.mime, c.clockRate, 2, "minptime=10;useinbandfec=1"});
            } else if (std::string(c.mime) == "video/H264") {
                out.push_back({c.mime, c.clockRate, std::nullopt,
                               "level-asymmetry-allowed=1;packetization-mode=1;"
                               "profile-level-id=42e01f"});
            } else {
                out.push_back({c.mime, c.clockRate, std::nullopt, ""});
            }
        }
        co_return out;
    }
    RendererPtr createVideoRenderer() override { return std::make_shared<GstRenderer>(_core); }

private:
    TrackPtr audioTrack() {
        const bool test = _core->options.testSources;
        if (!test && !haveElement("pulsesrc"))
            throw kit::PlatformException("no-device", std::string("no audio capture"));
        GstElement *src = make(test ? "audiotestsrc" : "pulsesrc");
        if (test) g_object_set(src, "is-live", TRUE, nullptr);
        kit::Value settings = {{"deviceId", test ? "test" : "default"}, {"sampleRate", 48000}};
        auto t = std::make_shared<GstTrack>(_core, MediaKind::audio, newId(), settings);
        t->setSource({src, make("audioconvert"), make("audioresample")});
        return t;
    }
    TrackPtr videoTrack(const kit::Value &c, bool screen) {
        const bool test = _core->options.testSources;
        const char *device = screen ? "ximagesrc" : "v4l2src";
        if (!test && !haveElement(device))
            throw kit::PlatformException("no-device", std::string("no video capture"));
        const int w = intOf(c, "width", screen ? 1920 : 1280);
        const int h = intOf(c, "height", screen ? 1080 : 720);
        const int fps = intOf(c, "frameRate", screen ? 15 : 30);
        GstElement *src = make(test ? "videotestsrc" : device);
        if (test) g_object_set(src, "is-live", TRUE, nullptr);
        GstElement *filter = make("capsfilter");
        GstCaps *caps =
            gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h,
                                "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        kit::Value settings = {{"width", w},
                               {"height", h},
                               {"frameRate", fps},
                               {"deviceId", test ? "test" : "default"}};
        auto t = std::make_shared<GstTrack>(_core, MediaKind::video, newId(), settings);
        t->setSource({src, make("videoconvert"), make("videoscale"), make("videorate"), filter});
        return t;
    }

    CorePtr _core;
};

} // namespace

std::shared_ptr<Engine> createGstEngine(GstEngineOptions options) {
    return std::make_shared<GstEngineImpl>(options);
}

} // namespace webrtc
