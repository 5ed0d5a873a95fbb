#pragma once

// Media: tracks (a source ending in a tee), streams and the video renderer. Internal to the engine.

#include "platform/webrtc/gst_pipeline.h"

namespace webrtc::gst {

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
        const GstOwned<GstPad> end(gst_element_get_static_pad(_sink, "sink"));
        gst_pad_add_probe(
            end.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad *, GstPadProbeInfo *, gpointer count) -> GstPadProbeReturn {
                (*static_cast<std::shared_ptr<std::atomic<std::uint64_t>> *>(count))->fetch_add(1);
                return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<std::atomic<std::uint64_t>>(_buffers),
            [](gpointer d) {
                delete static_cast<std::shared_ptr<std::atomic<std::uint64_t>> *>(d);
            });
    }
    // The whole branch leaves the shared pipeline: source, valve, tee, queue and sink. Every
    // branch linked to the tee holds the track, so none is left hanging here.
    ~GstTrack() override {
        std::vector<GstElement *> branch(_source.begin(), _source.end());
        branch.insert(branch.end(), {_valve, _tee, _queue, _sink});
        _core->remove(branch);
    }
    GstTrack(const GstTrack &) = delete;
    GstTrack &operator=(const GstTrack &) = delete;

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
    // Unlinks a branch made by link() at once, so that its sink pad can take another track
    // right away (replaceTrack); the tee pad goes once no buffer is passing. Unlinking in the
    // idle probe instead left the sink pad taken while buffers flowed, and the next link failed.
    void unlink(GstPad *teePad) {
        if (GstPad *peer = gst_pad_get_peer(teePad)) {
            gst_pad_unlink(teePad, peer);
            gst_object_unref(peer);
        }
        gst_pad_add_probe(
            teePad, GST_PAD_PROBE_TYPE_IDLE,
            [](GstPad *pad, GstPadProbeInfo *, gpointer tee) -> GstPadProbeReturn {
                gst_element_release_request_pad(GST_ELEMENT(tee), pad);
                return GST_PAD_PROBE_REMOVE;
            },
            gst_object_ref(_tee), gst_object_unref);
        gst_object_unref(teePad);
    }
    GstElement *tee() const { return _tee; }
    // Buffers that reached the end of the track: decoded frames, for a remote track.
    std::uint64_t buffersAtEnd() const { return _buffers->load(); }

private:
    CorePtr _core;
    MediaKind _kind;
    std::string _id;
    kit::Value _settings;
    GstElement *_valve, *_tee, *_queue, *_sink;
    std::vector<GstElement *> _source;
    bool _enabled = true;
    bool _ended = false;
    std::shared_ptr<std::atomic<std::uint64_t>> _buffers =
        std::make_shared<std::atomic<std::uint64_t>>(0);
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
        const GstOwned<GstCaps> caps(gst_caps_from_string("video/x-raw,format=RGBA"));
        g_object_set(_sink, "caps", caps.get(), "sync", FALSE, "async", FALSE, "max-buffers", 1,
                     "drop", TRUE, "emit-signals", TRUE, nullptr);
        connectWeak<GstRenderer>(_sink, "new-sample", G_CALLBACK(&GstRenderer::onSample),
                                 weak_from_this());
        _core->add({_queue, _convert, _sink});
        Core::chain({_queue, _convert, _sink});
        Core::start({_sink, _convert, _queue});
        const GstOwned<GstPad> sinkPad(gst_element_get_static_pad(_queue, "sink"));
        _teePad = track->link(sinkPad.get());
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

} // namespace webrtc::gst
