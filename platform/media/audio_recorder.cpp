/*
 * Records sound into an AAC file by running a GStreamer pipeline and waiting for its messages in
 * coroutines. Starting builds the chain, sets it playing and waits for the bus to confirm it;
 * stopping sends an end of stream and waits for that to reach the file. Bus messages arise on
 * other threads and are queued to the recorder's thread, where onBusEvent wakes the waiting
 * coroutine. A generation number ties each message to its pipeline, and a shared flag tells a
 * resumed coroutine whether the recorder still exists. Every way out of a recording releases the
 * pipeline through teardown.
 */
#include "platform/media/audio_recorder.h"

#include "kit/clock.h"
#include "kit/errors.h"

#include <QFile>
#include <QMetaObject>

#include <gst/gst.h>

namespace platform {

namespace {

// Waits for the pipeline to start or to finish its file, in ms of kit::Clock.
constexpr std::int64_t kPipelineWaitMs = 5'000;

// Read when a recorder is constructed without a source of its own; recorders already made keep
// theirs.
std::optional<GstAudioRecorder::Source> g_sourceOverride;

bool ensureGst() {
    // The static makes initialisation run once, and a failure is remembered as well: later calls
    // get the same answer without another attempt.
    static const bool ok = [] {
        GError *error = nullptr;
        const bool r = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
        return r;
    }();
    return ok;
}

bool hasFactory(const char *name) {
    GstElementFactory *f = gst_element_factory_find(name);
    if (!f) return false;
    // A successful lookup returns a reference the caller owns, so it is released once existence is
    // known.
    gst_object_unref(f);
    return true;
}

// Picks the platform's own source first and the automatic one as fallback; null means neither
// plugin is installed. The names are literals, so the pointer stays valid.
const char *deviceSourceFactory() {
#ifdef _WIN32
    if (hasFactory("wasapisrc")) return "wasapisrc";
#else
    if (hasFactory("pulsesrc")) return "pulsesrc";
#endif
    if (hasFactory("autoaudiosrc")) return "autoaudiosrc";
    return nullptr;
}

GstElement *pipelineOf(void *p) { return static_cast<GstElement *>(p); }

} // namespace

GstAudioRecorder::Source GstAudioRecorder::defaultSource() {
    if (g_sourceOverride) return *g_sourceOverride;
#ifdef SARN_TEST_HOOKS
    return qgetenv("SARN_AUDIO_SOURCE") == "test" ? Source::testTone : Source::device;
#else
    return Source::device;
#endif
}

void GstAudioRecorder::setDefaultSource(std::optional<Source> source) { g_sourceOverride = source; }

GstAudioRecorder::GstAudioRecorder(std::optional<Source> source)
    : _source(source.value_or(defaultSource())) {}

// The flag is cleared before the waiters are failed, because a resumed coroutine must find it
// false and leave without touching members. Teardown comes before that too, so no streaming thread
// can post another event.
GstAudioRecorder::~GstAudioRecorder() {
    *_alive = false;
    teardown();
    // Nothing resumes into this object any more; waiters fail instead of hanging.
    if (_started) _started->completeError(kit::StateError("Recorder released"));
    if (_ended) _ended->completeError(kit::StateError("Recorder released"));
}

kit::Task<bool> GstAudioRecorder::hasPermission() {
    if (!ensureGst()) co_return false;
    // Looks only for an installed element and opens no device, so true does not promise that start
    // will succeed.
    co_return _source != Source::device ? hasFactory("audiotestsrc")
                                        : deviceSourceFactory() != nullptr;
}

// Runs on whichever thread posts the message: it only copies what it needs and hands it to the
// recorder's thread with a queued call. The pipeline is stopped before the recorder goes, so no
// streaming thread is left to call it then.
struct GstRecorderBus {
    GstAudioRecorder *recorder;
    std::uint64_t generation;

    // GStreamer calls this when the handler is replaced, which teardown does by setting a null
    // one.
    static void destroy(gpointer data) { delete static_cast<GstRecorderBus *>(data); }

    static GstBusSyncReply onSync(GstBus *, GstMessage *msg, gpointer data) {
        auto *target = static_cast<GstRecorderBus *>(data);
        GstAudioRecorder *recorder = target->recorder;
        const std::uint64_t generation = target->generation;
        using Event = GstAudioRecorder::Event;
        std::optional<Event> event;
        QString text;
        switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_STATE_CHANGED:
            // The bus belongs to one pipeline, the only pipeline object posting on it.
            if (GST_IS_PIPELINE(GST_MESSAGE_SRC(msg))) {
                GstState oldState, newState, pending;
                gst_message_parse_state_changed(msg, &oldState, &newState, &pending);
                // On its way up the pipeline passes READY and PAUSED; only reaching PLAYING means
                // that start may finish.
                if (newState == GST_STATE_PLAYING) event = Event::started;
            }
            break;
        case GST_MESSAGE_EOS:
            event = Event::ended;
            break;
        case GST_MESSAGE_ERROR: {
            GError *error = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(msg, &error, &debug);
            // The text is copied into a QString here, since the error and the debug string belong
            // to this function and are freed just below.
            text = QString::fromUtf8(error ? error->message : "unknown GStreamer error");
            if (error) g_error_free(error);
            g_free(debug);
            event = Event::failed;
            break;
        }
        default:
            break;
        }
        if (event) {
            QMetaObject::invokeMethod(
                recorder,
                [recorder, generation, e = *event, text] {
                    recorder->onBusEvent(generation, e, text);
                },
                Qt::QueuedConnection);
        }
        return GST_BUS_DROP;
    }
};

void GstAudioRecorder::onBusEvent(std::uint64_t pipeline, Event event, const QString &error) {
    // A queued event can outlive its pipeline. If recording 1 leaves an error in the queue and
    // start has since moved the generation to 2, that error is dropped instead of failing the new
    // recording.
    if (pipeline != _generation) return;
    switch (event) {
    case Event::started:
        if (_started) _started->complete();
        break;
    case Event::ended:
        // A clip of fixed length can end before stop is called, when no completer is waiting; the
        // flag lets stop know that the end has passed.
        _sawEnd = true;
        if (_ended) _ended->complete();
        break;
    case Event::failed:
        // The first error is kept, as later ones may merely follow from it. With nobody waiting,
        // this is how stop learns that the recording failed.
        if (!_failure) _failure = error;
        const kit::Exception e("Recording failed: " + error.toStdString());
        if (_started) _started->completeError(e);
        if (_ended) _ended->completeError(e);
        break;
    }
}

kit::Task<> GstAudioRecorder::start(QString path, RecordConfig config) {
    if (_pipeline) throw kit::StateError("A recording is already running");
    if (!ensureGst()) throw kit::Exception("GStreamer could not be initialised");

    const char *sourceName = _source != Source::device ? "audiotestsrc" : deviceSourceFactory();
    if (!sourceName) throw kit::Exception("No sound source available");

    GstElement *pipeline = gst_pipeline_new("voice-recorder");
    GstElement *src = gst_element_factory_make(sourceName, nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *encoder = gst_element_factory_make("voaacenc", nullptr);
    GstElement *mux = gst_element_factory_make("mp4mux", nullptr);
    GstElement *sink = gst_element_factory_make("filesink", nullptr);
    GstElement *all[] = {src, convert, resample, filter, encoder, mux, sink};
    bool complete = pipeline != nullptr;
    for (GstElement *e : all)
        complete = complete && e != nullptr;
    // Nothing has been added to the pipeline yet, so each element that was made has to be released
    // separately.
    if (!complete) {
        for (GstElement *e : all)
            if (e) gst_object_unref(e);
        if (pipeline) gst_object_unref(pipeline);
        throw kit::Exception("A GStreamer element for recording is missing");
    }

    if (_source == Source::testTone) g_object_set(src, "is-live", TRUE, "volume", 0.3, nullptr);
    if (_source == Source::testClip) {
        // Buffers of 10 ms at the recording's sample rate.
        const int perBuffer = config.sampleRate / 100;
        // At 44,100 Hz a buffer holds 441 samples, and 3,000 / 10 gives 300 buffers: 132,300
        // samples, exactly three seconds. The cast matters because g_object_set reads its variable
        // arguments by the property's type, here an int.
        g_object_set(src, "is-live", FALSE, "volume", 0.3, "samplesperbuffer", perBuffer,
                     "num-buffers", int(kTestClipMs / 10), nullptr);
    }
    // These caps fix the rate and channel count ahead of the encoder, so the convert and resample
    // elements adapt whatever the source delivers.
    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, config.sampleRate,
                                        "channels", G_TYPE_INT, config.channels, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    // The filter holds its own reference to the caps, so this one is given back.
    gst_caps_unref(caps);
    // voaacenc produces AAC-LC only, which is what the file must hold.
    g_object_set(encoder, "bitrate", config.bitRate, nullptr);
    // Set as a property, never parsed from a pipeline description, so no path can inject
    // elements.
    const QByteArray location = QFile::encodeName(path);
    g_object_set(sink, "location", location.constData(), nullptr);

    gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, filter, encoder, mux, sink,
                     nullptr);
    if (!gst_element_link_many(src, convert, resample, filter, encoder, mux, sink, nullptr)) {
        // The pipeline has owned the elements since they were added, so releasing it frees them
        // all.
        gst_object_unref(pipeline);
        throw kit::Exception("The recording pipeline could not be linked");
    }

    GstBus *bus = gst_element_get_bus(pipeline);
    ++_generation;
    // Installed before the state change below, so that no early message is missed. The handler's
    // data carries the generation just counted up.
    gst_bus_set_sync_handler(bus, &GstRecorderBus::onSync, new GstRecorderBus{this, _generation},
                             &GstRecorderBus::destroy);
    gst_object_unref(bus);

    _pipeline = pipeline;
    _path = path;
    // Leftovers of the previous recording are cleared, or stop would report an old failure or skip
    // the end of stream.
    _failure.reset();
    _sawEnd = false;
    kit::Completer<> started;
    _started = started;
    // The coroutine holds its own share of the flag, so it can still be read after the recorder is
    // destroyed.
    auto alive = _alive;

    std::exception_ptr error;
    // An immediate refusal is fed into the same completer, so it takes the same path as a bus
    // error or a timeout. Any other result, including an asynchronous change, waits for the bus.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        started.completeError(
            kit::Exception("The recording could not start: " + path.toStdString()));
    try {
        auto t = kit::withTimeout(started.future(), kPipelineWaitMs);
        co_await std::move(t);
    } catch (...) {
        error = std::current_exception();
    }
    // Must come before any member is used: the recorder may have been destroyed during the wait.
    if (!*alive) throw kit::StateError("Recorder released");
    _started.reset();
    if (error) {
        // A failed start often reports its cause on the bus a moment after the state change.
        const std::optional<QString> cause = _failure;
        teardown();
        // The cause from the bus says more than a timeout or a bare refusal, so it is preferred
        // when there is one.
        if (cause) throw kit::Exception("The recording could not start: " + cause->toStdString());
        std::rethrow_exception(error);
    }
}

kit::Task<std::optional<QString>> GstAudioRecorder::stop() {
    if (!_pipeline) co_return std::nullopt;
    const QString path = _path;
    std::exception_ptr error;
    // A pipeline that has failed or already ended is not sent an end of stream. After an earlier
    // end, no second message would come and the wait would run into its timeout.
    if (_failure) {
        error =
            std::make_exception_ptr(kit::Exception("Recording failed: " + _failure->toStdString()));
    } else if (!_sawEnd) {
        kit::Completer<> ended;
        _ended = ended;
        auto alive = _alive;
        // End of stream lets the muxer write the index; without it the file is unreadable.
        gst_element_send_event(pipelineOf(_pipeline), gst_event_new_eos());
        try {
            auto t = kit::withTimeout(ended.future(), kPipelineWaitMs);
            co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        if (!*alive) throw kit::StateError("Recorder released");
        _ended.reset();
    }
    // Released before the error is rethrown, so a failed stop also frees the device and lets start
    // be called again.
    teardown();
    if (error) std::rethrow_exception(error);
    co_return path;
}

// Sends no end of stream, which is why a recording still running is left without its index.
void GstAudioRecorder::dispose() { teardown(); }

void GstAudioRecorder::teardown() {
    if (!_pipeline) return;
    GstElement *pipeline = pipelineOf(_pipeline);
    // Cleared first, so isRecording turns false at once and a repeated call returns early; stop,
    // dispose and the destructor may follow one another.
    _pipeline = nullptr;
    // Joins the streaming threads, so none is left to call the bus handler.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Removing the handler also frees its data. That has to wait until the pipeline is down, as a
    // streaming thread could still be using it.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
}

std::unique_ptr<AudioRecorder> createAudioRecorder() {
    return std::make_unique<GstAudioRecorder>();
}

} // namespace platform
