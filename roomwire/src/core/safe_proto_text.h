#pragma once

#include <google/protobuf/message.h>

#include <string>

namespace roomwire {

// One-line text of a room protocol message for log lines, with every secret it may carry
// (access tokens, TURN and ICE credentials, session descriptions, which hold the ICE password,
// and trickled candidates) shown as "<redacted>".
std::string safeProtoText(const google::protobuf::Message &message);

} // namespace roomwire
