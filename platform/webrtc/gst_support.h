#pragma once

// Threading support and helpers of the GStreamer engine: hops from streaming threads to the Qt
// thread, promises, element creation, the owning wrapper of GStreamer references, statistics.
// Internal to the engine.

#include "kit/errors.h"
#include "kit/task.h"
#include "kit/value.h"
#include "platform/webrtc/engine.h"
#include "platform/webrtc/gst_engine.h"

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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace webrtc::gst {

// Releases one reference of whatever GStreamer handed us, by the kind's own release function.
struct GstRelease {
    void operator()(GstCaps *caps) const { gst_caps_unref(caps); }
    void operator()(GstSample *sample) const { gst_sample_unref(sample); }
    void operator()(GstStructure *structure) const { gst_structure_free(structure); }
    void operator()(GstPromise *promise) const { gst_promise_unref(promise); }
    void operator()(GstWebRTCSessionDescription *d) const {
        gst_webrtc_session_description_free(d);
    }
    void operator()(GError *error) const { g_error_free(error); }
    void operator()(gchar *text) const { g_free(text); }
    // Every GstObject: elements, pads, buses, factories.
    template <class T> void operator()(T *object) const { gst_object_unref(object); }
};

// Owns one reference of a GStreamer object, released exactly once when the owner goes.
template <class T> using GstOwned = std::unique_ptr<T, GstRelease>;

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

std::string newId();

GstElement *make(const char *factory);

bool haveElement(const char *factory);

std::string camel(const std::string &hyphenated);

// Shared reply of a GstPromise, copied off the streaming thread.
struct Reply {
    GstOwned<GstStructure> owned;
    GstStructure *s = nullptr;
};
using ReplyPtr = std::shared_ptr<Reply>;

struct PromiseBox {
    kit::Completer<ReplyPtr> done;
};

void onPromise(GstPromise *promise, gpointer data);

// A promise whose reply completes the returned completer on the Qt thread.
GstPromise *newPromise(kit::Completer<ReplyPtr> &out);

std::optional<SessionDescription> descriptionProperty(GstElement *webrtc, const char *prop);

kit::Value fieldValue(const GValue *v);

std::vector<StatsReport> toReports(const GstStructure *all);

} // namespace webrtc::gst
