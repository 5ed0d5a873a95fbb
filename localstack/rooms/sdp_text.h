#pragma once

// What the room server reads from and writes into session descriptions, on their text.

#include <map>
#include <string>
#include <vector>

namespace localstack::rooms::sdp {

struct Section {
    // "audio", "video", "application".
    std::string kind;
    std::string mid;
    // "sendrecv", "sendonly", "recvonly", "inactive".
    std::string direction = "sendrecv";
    std::string msidStream;
    std::string msidTrack;
    std::vector<int> payloads;
    bool sends() const { return direction == "sendrecv" || direction == "sendonly"; }
};

std::vector<Section> parse(const std::string &text);

// The media section whose formats hold `payload`; -1 when none does.
int sectionOfPayload(const std::vector<Section> &sections, int payload);

struct Msid {
    std::string stream;
    std::string track;
};

// Gives each media section that offers one of the payload types in `byPayload` the a=msid of
// that type, in place of whatever msid lines the section had.
std::string withMsids(const std::string &text, const std::map<int, Msid> &byPayload);

} // namespace localstack::rooms::sdp
