/*
 * Carries GStreamer's C results over into the engine's own types: promise replies, session
 * descriptions and statistics. A promise from newPromise ends in onPromise, which copies the reply
 * and queues the completion on the application object's thread, so nothing completes until that
 * event loop runs. Statistics take a separate path through toReports, which walks a structure of
 * structures and converts the fields with fieldValue and camel.
 */
#include "platform/webrtc/gst_support.h"

namespace webrtc::gst {

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// Throws instead of returning null, so callers can use the result at once. The new element has a
// floating reference, which a bin takes over when the element is added to it.
GstElement *make(const char *factory) {
    GstElement *e = gst_element_factory_make(factory, nullptr);
    if (!e) throw kit::PlatformException("missing-element", std::string(factory));
    return e;
}

bool haveElement(const char *factory) {
    const GstOwned<GstElementFactory> found(gst_element_factory_find(factory));
    return found != nullptr;
}

// Drops each hyphen or underscore and capitalises the character after it:
// "selected-candidate-pair-id" gives "selectedCandidatePairId", the key toReports looks up. A run
// of separators counts as one, and a trailing one just disappears.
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

void onPromise(GstPromise *promise, gpointer data) {
    auto *box = static_cast<PromiseBox *>(data);
    auto reply = std::make_shared<Reply>();
    const GstStructure *r = gst_promise_get_reply(promise);
    if (r) {
        // The reply belongs to the promise, so the queued lambda needs a copy that outlives it.
        reply->owned.reset(gst_structure_copy(r));
        reply->s = reply->owned.get();
    }
    const bool ok = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    // Taken out of the box because the box is deleted with the promise, possibly before the queued
    // lambda runs.
    auto c = box->done;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [c, reply, ok]() mutable {
            GError *err = nullptr;
            // A promise that was replied to can still carry a failure in its "error" field, so
            // this is checked before ok. The GError read here is our own copy; its message is
            // saved before it is freed.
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

// The promise owns the box and deletes it through the destroy callback. The caller's completer and
// the one in the box stand for the same result.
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
    // g_object_get hands out a copy of the boxed description, which is ours to free.
    const GstOwned<GstWebRTCSessionDescription> owned(d);
    const GstOwned<gchar> text(gst_sdp_message_as_text(d->sdp));
    return SessionDescription{gst_webrtc_sdp_type_to_string(d->type), text ? text.get() : ""};
}

// Matches exact types only: enums, nested structures and the like become null, which makes
// toReports leave the field out. A null string becomes an empty one and so stays in the report.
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

// Works in two passes, because a transport entry may come after the candidate pairs it refers to;
// pairs are marked only once all reports exist.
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
            // These three already have members of their own in the report.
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

} // namespace webrtc::gst
