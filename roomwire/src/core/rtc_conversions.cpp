/*
 * Converts between signalling messages and the WebRTC engine's types, and checks what the network
 * delivers on the way. iceCandidateFromJson throws on a field of the wrong type, so its caller
 * must be ready to drop the candidate, while a level or score that is not finite is replaced by 0
 * and its entry is kept.
 */
#include "roomwire/src/core/rtc_conversions.h"

#include "kit/errors.h"
#include "kit/json_read.h"
#include "kit/value.h"

#include <cmath>

namespace roomwire {

// Only the copies are changed. A speaker whose level is NaN stays in the list with level 0, so
// count and order match the input.
std::vector<roomproto::SpeakerInfo>
withFiniteLevels(const google::protobuf::RepeatedPtrField<roomproto::SpeakerInfo> &speakers) {
    std::vector<roomproto::SpeakerInfo> out(speakers.begin(), speakers.end());
    for (auto &speaker : out)
        if (!std::isfinite(speaker.level())) speaker.set_level(0);
    return out;
}

std::vector<roomproto::ConnectionQualityInfo> withFiniteScores(
    const google::protobuf::RepeatedPtrField<roomproto::ConnectionQualityInfo> &updates) {
    std::vector<roomproto::ConnectionQualityInfo> out(updates.begin(), updates.end());
    for (auto &update : out)
        if (!std::isfinite(update.score())) update.set_score(0);
    return out;
}

webrtc::IceCandidate iceCandidateFromJson(const std::string &text) {
    kit::Value json = kit::readJson(text);
    if (!json.is_object()) throw kit::FormatError("candidate is not a JSON object");
    webrtc::IceCandidate c;
    // An absent "candidate" and a null one both leave the default in place, so "{}" gives a
    // default candidate and no error.
    if (json.contains("candidate") && !json["candidate"].is_null()) {
        if (!json["candidate"].is_string()) throw kit::FormatError("candidate is not a string");
        c.candidate = json["candidate"].get<std::string>();
    }
    if (json.contains("sdpMid") && !json["sdpMid"].is_null()) {
        if (!json["sdpMid"].is_string()) throw kit::FormatError("sdpMid is not a string");
        c.sdpMid = json["sdpMid"].get<std::string>();
    }
    if (json.contains("sdpMLineIndex") && !json["sdpMLineIndex"].is_null()) {
        // Both 1.5 and the text "0" are refused here; nothing is rounded or converted.
        if (!json["sdpMLineIndex"].is_number_integer())
            throw kit::FormatError("sdpMLineIndex is not an integer");
        c.sdpMLineIndex = json["sdpMLineIndex"].get<int>();
    }
    return c;
}

std::string iceCandidateToJson(const webrtc::IceCandidate &candidate) {
    kit::Value json = kit::Value::object();
    json["candidate"] = candidate.candidate;
    // A missing value is written as null instead of leaving the key out. iceCandidateFromJson
    // reads null as absent, so a candidate survives the way there and back.
    json["sdpMid"] = candidate.sdpMid ? kit::Value(*candidate.sdpMid) : kit::Value(nullptr);
    json["sdpMLineIndex"] =
        candidate.sdpMLineIndex ? kit::Value(*candidate.sdpMLineIndex) : kit::Value(nullptr);
    return json.dump();
}

webrtc::SessionDescription toSdkType(const roomproto::SessionDescription &sd) {
    return {sd.type(), sd.sdp()};
}

roomproto::SessionDescription toPbType(const webrtc::SessionDescription &sd) {
    roomproto::SessionDescription out;
    out.set_type(sd.type);
    out.set_sdp(sd.sdp);
    return out;
}

} // namespace roomwire
