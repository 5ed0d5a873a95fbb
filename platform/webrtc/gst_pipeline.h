/*
 * Owns the pipeline that holds the engine's GStreamer elements and keeps it playing for as long as
 * a Core exists. Users add elements, link them with chain, and bring them up with start, because
 * an element added to a running pipeline does not change state by itself; remove undoes this.
 */
#pragma once

// The one pipeline that every object of an engine lives in. Internal to the engine.

#include "platform/webrtc/gst_support.h"

namespace webrtc::gst {

struct Core {
    GstOwned<GstElement> owned;
    GstElement *pipeline = nullptr;
    GstEngineOptions options;

    explicit Core(GstEngineOptions o) : options(o) {
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        // A new pipeline has a floating reference; sinking it makes this the owner.
        owned.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("sarn-webrtc"))));
        pipeline = owned.get();
        const GstOwned<GstBus> bus(gst_element_get_bus(pipeline));
        // The handler runs in whichever thread posts the message. Errors are logged, and dropping
        // each message keeps it out of the bus queue, which Core does not read.
        gst_bus_set_sync_handler(
            bus.get(),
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
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    ~Core() { gst_element_set_state(pipeline, GST_STATE_NULL); }
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    // How many elements the pipeline holds, its bins counted as one each.
    int elementCount() const { return static_cast<int>(GST_BIN(pipeline)->numchildren); }

    void add(std::initializer_list<GstElement *> elements) {
        for (auto *e : elements)
            gst_bin_add(GST_BIN(pipeline), e);
    }
    static void chain(std::initializer_list<GstElement *> elements) {
        GstElement *prev = nullptr;
        for (auto *e : elements) {
            // Throws at the first pair that does not link; earlier links stay.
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
            // The locked state stops the pipeline from restarting the element between the stop and
            // the removal. An element must be in NULL before its last reference goes, and the
            // bin's reference ends here.
            gst_element_set_locked_state(e, TRUE);
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline), e);
        }
    }
};
using CorePtr = std::shared_ptr<Core>;

} // namespace webrtc::gst
