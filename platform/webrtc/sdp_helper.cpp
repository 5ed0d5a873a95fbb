/*
 * Reads and edits session descriptions as text in, text out. The readers go through parse, which
 * flattens each media section into a MediaSection. The editors load the text into a GStreamer
 * message, change one section in place and write the whole message out again, so no state is kept
 * between calls. Bad text throws a FormatError from load in both paths; a bad section index throws
 * an ArgumentError only in the editors, while midAt answers it with none.
 */
#include "platform/webrtc/sdp_helper.h"

#include "kit/errors.h"

#include <gst/sdp/sdp.h>

#include <memory>
#include <sstream>

namespace webrtc::sdp {

namespace {

struct MessageDeleter {
    void operator()(GstSDPMessage *m) const { gst_sdp_message_free(m); }
};
using Message = std::unique_ptr<GstSDPMessage, MessageDeleter>;

Message load(const std::string &text) {
    GstSDPMessage *m = nullptr;
    const GstSDPResult result = gst_sdp_message_new_from_text(text.c_str(), &m);
    // The message is made before the text is parsed: it is ours to free when parsing fails too.
    Message msg(m);
    if (result != GST_SDP_OK || m == nullptr) throw kit::FormatError("not a session description");
    // The parser accepts any text; a description without a version line is not one.
    if (gst_sdp_message_get_version(m) == nullptr)
        throw kit::FormatError("not a session description");
    return msg;
}

// Copies the text into a string because GStreamer allocates it for the caller, who must free it
// with g_free.
std::string save(const Message &m) {
    gchar *t = gst_sdp_message_as_text(m.get());
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

// Splits at whitespace: "s1 t1" gives stream "s1" and track "t1", while "s1" alone leaves the
// track empty. Blank text gives none.
std::optional<Msid> parseMsid(const std::string &value) {
    std::istringstream in(value);
    Msid m;
    if (!(in >> m.streamId)) return std::nullopt;
    in >> m.trackId;
    return m;
}

// The pointer leads into the message's own array, so it is valid only while the message lives. The
// const is cast away because GStreamer offers only a read-only getter, and the editors change the
// section in place.
GstSDPMedia *mediaAt(const Message &m, int index) {
    if (index < 0 || static_cast<guint>(index) >= gst_sdp_message_medias_len(m.get()))
        throw kit::ArgumentError("no m-line " + std::to_string(index));
    return const_cast<GstSDPMedia *>(gst_sdp_message_get_media(m.get(), index));
}

} // namespace

std::vector<MediaSection> parse(const std::string &text) {
    auto m = load(text);
    std::vector<MediaSection> out;
    for (guint i = 0; i < gst_sdp_message_medias_len(m.get()); ++i) {
        const GstSDPMedia *media = gst_sdp_message_get_media(m.get(), i);
        MediaSection s;
        s.kind = gst_sdp_media_get_media(media) ? gst_sdp_media_get_media(media) : "";
        s.direction = "sendrecv";
        // A repeated mid, msid or direction overwrites the earlier one, while rtpmap, fmtp and
        // extmap lines collect in order. Other attributes are ignored.
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute *at = gst_sdp_media_get_attribute(media, a);
            std::string key = at->key ? at->key : "";
            std::string value = at->value ? at->value : "";
            if (key == "mid")
                s.mid = value;
            else if (key == "msid")
                s.msid = parseMsid(value);
            else if (key == "rtpmap")
                s.rtpmaps.push_back(value);
            else if (key == "fmtp")
                s.fmtps.push_back(value);
            else if (key == "extmap")
                s.extmaps.push_back(value);
            else if (key == "sendrecv" || key == "sendonly" || key == "recvonly" ||
                     key == "inactive")
                s.direction = key;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// The first section with this mid wins. Sections without a mid never match, not even an empty one.
std::optional<int> indexOfMid(const std::string &text, const std::string &mid) {
    auto sections = parse(text);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].mid == mid) return static_cast<int>(i);
    return std::nullopt;
}

// None can mean either that the index is out of range or that the section has no mid.
std::optional<std::string> midAt(const std::string &text, int mlineIndex) {
    auto sections = parse(text);
    if (mlineIndex < 0 || static_cast<std::size_t>(mlineIndex) >= sections.size())
        return std::nullopt;
    return sections[mlineIndex].mid;
}

// The first section with the mid settles the answer, so none means either no such section or one
// without a usable msid.
std::optional<Msid> msidOfMid(const std::string &text, const std::string &mid) {
    for (auto &s : parse(text))
        if (s.mid == mid) return s.msid;
    return std::nullopt;
}

std::string addMediaAttribute(const std::string &text, int mlineIndex, const std::string &key,
                              const std::string &value) {
    auto m = load(text);
    // An empty value is passed as null, for attributes that are only a name, such as "recvonly".
    gst_sdp_media_add_attribute(mediaAt(m, mlineIndex), key.c_str(),
                                value.empty() ? nullptr : value.c_str());
    return save(m);
}

std::string setFmtp(const std::string &text, int mlineIndex, int payload,
                    const std::string &params) {
    auto m = load(text);
    GstSDPMedia *media = mediaAt(m, mlineIndex);
    // The trailing space keeps payload 10 from matching a line for 101: "10 " is no prefix of "101
    // 0-15".
    const std::string prefix = std::to_string(payload) + " ";
    // The new parameters replace the old ones as a whole; nothing is merged.
    const std::string value = prefix + params;
    for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
        const GstSDPAttribute *at = gst_sdp_media_get_attribute(media, a);
        if (g_strcmp0(at->key, "fmtp") == 0 && at->value &&
            std::string(at->value).rfind(prefix, 0) == 0) {
            GstSDPAttribute repl;
            // Setting duplicates the strings, and the replacement hands them to the media section.
            // Clearing repl afterwards would free text the message still uses.
            gst_sdp_attribute_set(&repl, "fmtp", value.c_str());
            gst_sdp_media_replace_attribute(media, a, &repl);
            return save(m);
        }
    }
    gst_sdp_media_add_attribute(media, "fmtp", value.c_str());
    return save(m);
}

std::string setMsid(const std::string &text, int mlineIndex, const Msid &msid) {
    auto m = load(text);
    GstSDPMedia *media = mediaAt(m, mlineIndex);
    // An empty track id leaves out the space as well: "s1" and "t1" give "s1 t1", "s1" alone gives
    // "s1".
    const std::string value = msid.streamId + (msid.trackId.empty() ? "" : " " + msid.trackId);
    for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
        const GstSDPAttribute *at = gst_sdp_media_get_attribute(media, a);
        if (g_strcmp0(at->key, "msid") == 0) {
            GstSDPAttribute repl;
            gst_sdp_attribute_set(&repl, "msid", value.c_str());
            gst_sdp_media_replace_attribute(media, a, &repl);
            return save(m);
        }
    }
    gst_sdp_media_add_attribute(media, "msid", value.c_str());
    return save(m);
}

} // namespace webrtc::sdp
