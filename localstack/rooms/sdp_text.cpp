/*
 * Works on the text of a session description line by line, without building a full model of it.
 * Reading and rewriting share one line splitter and one reader of the formats in an m= line, so a
 * payload type is recognised by the same rule in both. An m= line opens a section, and the lines
 * after it belong to that section until the next m= line.
 */
#include "localstack/rooms/sdp_text.h"

#include <sstream>

namespace localstack::rooms::sdp {

namespace {

// Takes CRLF and bare LF alike and drops the line ends. A final newline adds no empty line:
// "a\r\nb\r\n" gives "a" and "b".
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

bool startsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<int> payloadsOf(const std::string &mLine) {
    // m=<kind> <port> <proto> <fmt> ...
    std::istringstream in(mLine.substr(2));
    std::string kind, port, proto, fmt;
    in >> kind >> port >> proto;
    std::vector<int> out;
    // "m=audio 9 UDP/TLS/RTP/SAVPF 111 63" gives 111 and 63; a format that is no number makes
    // std::stoi throw and is skipped.
    while (in >> fmt) {
        try {
            out.push_back(std::stoi(fmt));
        } catch (...) {
            // "webrtc-datachannel" and the like.
        }
    }
    return out;
}

} // namespace

std::vector<Section> parse(const std::string &text) {
    std::vector<Section> out;
    for (const std::string &line : lines(text)) {
        if (startsWith(line, "m=")) {
            Section s;
            s.kind = line.substr(2, line.find(' ') == std::string::npos ? std::string::npos
                                                                        : line.find(' ') - 2);
            s.payloads = payloadsOf(line);
            out.push_back(std::move(s));
            continue;
        }
        // Lines ahead of the first m= describe the whole session and have no section to go to.
        if (out.empty()) continue;
        Section &s = out.back();
        if (startsWith(line, "a=mid:")) {
            s.mid = line.substr(6);
        } else if (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" ||
                   line == "a=inactive") {
            s.direction = line.substr(2);
        } else if (startsWith(line, "a=msid:")) {
            const std::string value = line.substr(7);
            const std::size_t space = value.find(' ');
            // Without a space the length is npos, so the whole value becomes the stream and the
            // track stays empty.
            s.msidStream = value.substr(0, space);
            s.msidTrack = space == std::string::npos ? std::string() : value.substr(space + 1);
        }
    }
    return out;
}

int sectionOfPayload(const std::vector<Section> &sections, int payload) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Numbers in other kinds of section, such as "application", are not RTP payload types and
        // must not match.
        if (sections[i].kind != "audio" && sections[i].kind != "video") continue;
        for (int p : sections[i].payloads)
            if (p == payload) return int(i);
    }
    return -1;
}

std::string withMsids(const std::string &text, const std::map<int, Msid> &byPayload) {
    std::string out;
    const Msid *current = nullptr;
    for (const std::string &line : lines(text)) {
        if (startsWith(line, "m=")) {
            // Cleared at each m= line, so a section with no known payload type keeps its own msid
            // lines.
            current = nullptr;
            for (int p : payloadsOf(line)) {
                auto it = byPayload.find(p);
                // When several formats of the section are in the map, the last one on the m= line
                // wins.
                if (it != byPayload.end()) current = &it->second;
            }
        } else if (current &&
                   (startsWith(line, "a=msid:") ||
                    (startsWith(line, "a=ssrc:") && line.find(" msid:") != std::string::npos))) {
            continue;
        }
        out += line + "\r\n";
        // With 111 mapped to stream "s" and track "t", "a=mid:0" is followed by "a=msid:s t".
        if (current && startsWith(line, "a=mid:"))
            out += "a=msid:" + current->stream + " " + current->track + "\r\n";
    }
    return out;
}

} // namespace localstack::rooms::sdp
