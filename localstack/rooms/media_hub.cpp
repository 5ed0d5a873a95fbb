/*
 * Starts GStreamer, checks that the elements it lists are installed and runs the one pipeline that
 * the participants' media share. The factory captures the bare pipeline pointer without taking a
 * reference, so the hub must outlive the factory and all media made by it.
 */
#include "localstack/rooms/media_hub.h"

#include "localstack/rooms/gst_participant_media.h"

#include <stdexcept>
#include <string>

namespace localstack::rooms {

MediaHub::MediaHub() {
    gst_init(nullptr, nullptr);
    for (const char *factory : {"webrtcbin", "tee", "queue", "valve", "capssetter", "fakesink",
                                "rtpopusdepay", "opusdec", "audioconvert", "capsfilter"}) {
        GstElementFactory *f = gst_element_factory_find(factory);
        if (!f) throw std::runtime_error(std::string("GStreamer element missing: ") + factory);
        gst_object_unref(f);
    }
    _pipeline = gst_pipeline_new("rooms");
    if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw std::runtime_error("the media pipeline does not start");
}

MediaHub::~MediaHub() {
    if (!_pipeline) return;
    // GStreamer wants an element back in the NULL state before its last reference is dropped.
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    gst_object_unref(_pipeline);
}

MediaFactory MediaHub::factory() {
    GstElement *pipeline = _pipeline;
    return [pipeline](const std::string &sid) -> std::unique_ptr<ParticipantMedia> {
        return std::make_unique<GstParticipantMedia>(pipeline, sid);
    };
}

} // namespace localstack::rooms
