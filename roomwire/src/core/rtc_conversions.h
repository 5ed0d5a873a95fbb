#pragma once

#include "platform/webrtc/engine.h"
#include "roomwire/src/proto/signal_messages.pb.h"

#include <string>
#include <vector>

namespace roomwire {

// The candidate of a trickle `candidateInit`: a JSON object with "candidate" (text),
// "sdpMid" (text) and "sdpMLineIndex" (integer), each may be absent. Throws kit::FormatError
// when the text is not such an object.
webrtc::IceCandidate iceCandidateFromJson(const std::string &text);
// {"candidate":…,"sdpMid":…,"sdpMLineIndex":…}
std::string iceCandidateToJson(const webrtc::IceCandidate &candidate);

webrtc::SessionDescription toSdkType(const roomproto::SessionDescription &sd);

// Speaker levels and quality scores arrive from the network as floats: one that is not a finite
// number becomes 0, so no NaN or infinity reaches a listener.
std::vector<roomproto::SpeakerInfo>
withFiniteLevels(const google::protobuf::RepeatedPtrField<roomproto::SpeakerInfo> &speakers);
std::vector<roomproto::ConnectionQualityInfo> withFiniteScores(
    const google::protobuf::RepeatedPtrField<roomproto::ConnectionQualityInfo> &updates);
// Only `type` and `sdp` are set.
roomproto::SessionDescription toPbType(const webrtc::SessionDescription &sd);

} // namespace roomwire
