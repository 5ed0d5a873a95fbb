/*
 * Takes an SDP apart into a structure, changes its video sections and writes the text again.
 * parseSdp splits the lines into session lines and media sections, and each section holds both its
 * raw "lines" and the parsed values. sectionLines takes only fmtp and extmap lines from the parsed
 * form, so an edit to another parsed key, such as "direction", does not reach the written text.
 * computeConnectionStartBitrate picks a bitrate, findTrackCodecPayload finds the payload for a
 * track's codec, and applyVideoStartBitrate puts the bitrate into that payload's fmtp entry.
 */
#include "roomwire/src/core/sdp_munging.h"

#include "kit/errors.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace roomwire {

namespace {

constexpr std::int64_t kMinStartBitrateKbps = 300;
constexpr double kStartBitrateShare = 0.9;
// The cap falls by kCapDropKbps over kSlowSetupSpanMs, counted from kFastSetupMs, so its lowest
// value is 1000 - 700 = 300, equal to kMinStartBitrateKbps.
constexpr std::int64_t kFastSetupMs = 1500;
constexpr std::int64_t kSlowSetupSpanMs = 2000;
constexpr std::int64_t kMaxStartCapKbps = 1000;
constexpr std::int64_t kCapDropKbps = 700;
constexpr const char *kStartBitrateParam = "x-google-start-bitrate";

// Accepts LF and CRLF endings and drops empty lines, so the callers get lines with text in them
// and no line ending.
std::vector<std::string> splitLines(const std::string &sdp) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < sdp.size()) {
        std::size_t end = sdp.find('\n', start);
        if (end == std::string::npos) end = sdp.size();
        std::string line = sdp.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A run of spaces counts as one separator, so no empty words come out.
std::vector<std::string> splitWords(const std::string &text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ')
            ++j;
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

bool startsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

std::optional<std::int64_t> toInt(const std::string &s) {
    // The largest number of 18 digits, 10^18 - 1, is below the int64 limit of about 9.22 * 10^18,
    // so the sum below cannot overflow. Signs, spaces and empty text give none.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string lower(const std::string &s) {
    return QString::fromStdString(s).toLower().toStdString();
}

// Splits at the first space only, so "96 a=1; b=2" gives payload 96 and config "a=1; b=2". Without
// a space, find returns npos and substr takes the whole text as the payload.
kit::Value parseFmtp(const std::string &rest) {
    const std::size_t space = rest.find(' ');
    const std::string payload = rest.substr(0, space);
    const std::string config = space == std::string::npos ? "" : rest.substr(space + 1);
    // A payload that is not a number, such as "*", stays text so that fmtpLine can write it back.
    const auto number = toInt(payload);
    return {{"payload", number ? kit::Value(*number) : kit::Value(payload)}, {"config", config}};
}

// "3/sendonly urn:x a b" gives value 3, direction "sendonly", uri "urn:x" and config "a b". A
// missing direction or config leaves its key out, which is what extLine tests for.
kit::Value parseExt(const std::string &rest) {
    const auto words = splitWords(rest);
    kit::Value ext = kit::Value::object();
    std::string id = words.empty() ? "" : words[0];
    const std::size_t slash = id.find('/');
    if (slash != std::string::npos) {
        ext["direction"] = id.substr(slash + 1);
        id = id.substr(0, slash);
    }
    const auto number = toInt(id);
    ext["value"] = number ? kit::Value(*number) : kit::Value(id);
    ext["uri"] = words.size() > 1 ? words[1] : "";
    if (words.size() > 2) {
        std::string config;
        for (std::size_t i = 2; i < words.size(); ++i)
            config += (i > 2 ? " " : "") + words[i];
        ext["config"] = config;
    }
    return ext;
}

// A string is returned as it stands, since dump() would put JSON quotes around it.
std::string valueText(const kit::Value &v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    return v.dump();
}

std::string fmtpLine(const kit::Value &f) {
    return "a=fmtp:" + valueText(f.value("payload", kit::Value(""))) + " " +
           f.value("config", std::string());
}

std::string extLine(const kit::Value &e) {
    std::string line = "a=extmap:" + valueText(e.value("value", kit::Value("")));
    if (e.contains("direction")) line += "/" + valueText(e["direction"]);
    line += " " + e.value("uri", std::string());
    if (e.contains("config")) line += " " + valueText(e["config"]);
    return line;
}

// Needs at least one line, the first starting with "m="; parseSdp calls it only with such a list.
// "m=video 9 UDP/TLS/RTP/SAVPF 96 97" gives type "video", port 9 and payloads "96 97".
kit::Value parseSection(const std::vector<std::string> &lines) {
    kit::Value section = kit::Value::object();
    const auto m = splitWords(lines[0].substr(2));
    section["type"] = m.size() > 0 ? m[0] : "";
    const auto port = m.size() > 1 ? toInt(m[1]) : std::nullopt;
    // A port that does not parse, such as "9/2", becomes 0 here, while the raw line is still the
    // one written.
    section["port"] = port ? *port : 0;
    section["protocol"] = m.size() > 2 ? m[2] : "";
    std::string payloads;
    for (std::size_t i = 3; i < m.size(); ++i)
        payloads += (i > 3 ? " " : "") + m[i];
    section["payloads"] = payloads;
    // SDP's default direction, which stands until a direction line of the section replaces it.
    section["direction"] = "sendrecv";
    section["rtp"] = kit::Value::array();
    // Kept because sectionLines copies the lines other than fmtp and extmap from here.
    section["lines"] = lines;
    for (const auto &line : lines) {
        if (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" ||
            line == "a=inactive") {
            section["direction"] = line.substr(2);
        } else if (startsWith(line, "a=msid:")) {
            section["msid"] = line.substr(7);
        } else if (startsWith(line, "a=rtpmap:")) {
            const std::string rest = line.substr(9);
            const std::size_t space = rest.find(' ');
            const auto payload = toInt(rest.substr(0, space));
            const std::string encoding = space == std::string::npos ? "" : rest.substr(space + 1);
            const std::size_t slash = encoding.find('/');
            // An unreadable payload becomes -1, which is below the 1 that
            // computeConnectionStartBitrate asks for.
            kit::Value rtp = {{"payload", payload ? *payload : -1},
                              {"codec", encoding.substr(0, slash)}};
            if (slash != std::string::npos) {
                // "VP8/90000" gives 90000, and in "opus/48000/2" the second slash ends the rate
                // before the channel count. Without a second slash, npos makes the length very
                // large and substr stops at the end of the text.
                const auto rate =
                    toInt(encoding.substr(slash + 1, encoding.find('/', slash + 1) - slash - 1));
                if (rate) rtp["rate"] = *rate;
            }
            section["rtp"].push_back(std::move(rtp));
        } else if (startsWith(line, "a=fmtp:")) {
            if (!section.contains("fmtp")) section["fmtp"] = kit::Value::array();
            section["fmtp"].push_back(parseFmtp(line.substr(7)));
        } else if (startsWith(line, "a=extmap:")) {
            if (!section.contains("ext")) section["ext"] = kit::Value::array();
            section["ext"].push_back(parseExt(line.substr(9)));
        }
    }
    return section;
}

// The section's lines with its fmtp and extmap lines taken from the structure: the n-th line
// of a kind is replaced by the n-th entry. Added extensions follow the last extmap line (or
// come before the first rtpmap); added fmtp lines follow the last fmtp, rtpmap or rtcp-fb line.
std::vector<std::string> sectionLines(const kit::Value &section) {
    std::vector<std::string> original = section.value("lines", std::vector<std::string>());
    std::vector<std::string> fmtps, exts;
    if (section.contains("fmtp"))
        for (const auto &f : section["fmtp"])
            fmtps.push_back(fmtpLine(f));
    if (section.contains("ext"))
        for (const auto &e : section["ext"])
            exts.push_back(extLine(e));

    std::vector<std::string> out;
    std::size_t fi = 0, ei = 0;
    std::optional<std::size_t> lastExt, firstRtp;
    for (const auto &line : original) {
        if (startsWith(line, "a=fmtp:")) {
            // When entries were removed from the structure, the surplus original lines are
            // dropped.
            if (fi < fmtps.size()) {
                out.push_back(fmtps[fi++]);
            }
            continue;
        }
        if (startsWith(line, "a=extmap:")) {
            if (ei < exts.size()) {
                out.push_back(exts[ei++]);
                // One past the line just written, so added extensions can be inserted at this
                // index.
                lastExt = out.size();
            }
            continue;
        }
        if (startsWith(line, "a=rtpmap:") && !firstRtp) firstRtp = out.size();
        out.push_back(line);
    }
    if (ei < exts.size()) {
        std::size_t at = lastExt ? *lastExt : (firstRtp ? *firstRtp : out.size());
        // The index moves on with each insert, so added entries keep their order.
        for (; ei < exts.size(); ++ei)
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at++), exts[ei]);
    }
    if (fi < fmtps.size()) {
        // Recomputed: extension lines may have moved the positions.
        std::optional<std::size_t> after;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (startsWith(out[i], "a=fmtp:") || startsWith(out[i], "a=rtpmap:") ||
                startsWith(out[i], "a=rtcp-fb:"))
                after = i + 1;
        std::size_t at = after ? *after : out.size();
        for (; fi < fmtps.size(); ++fi)
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at++), fmtps[fi]);
    }
    return out;
}

} // namespace

kit::Value parseSdp(const std::string &sdp) {
    const auto lines = splitLines(sdp);
    if (lines.empty() || !startsWith(lines[0], "v=")) throw kit::FormatError("not an SDP");
    kit::Value structure = {{"session", kit::Value::array()}, {"media", kit::Value::array()}};
    std::vector<std::string> current;
    for (const auto &line : lines) {
        // A new "m=" line closes the section before it. The last section has no such line after it
        // and is closed after the loop.
        if (startsWith(line, "m=")) {
            if (!current.empty()) structure["media"].push_back(parseSection(current));
            current = {line};
        } else if (current.empty()) {
            structure["session"].push_back(line);
        } else {
            current.push_back(line);
        }
    }
    if (!current.empty()) structure["media"].push_back(parseSection(current));
    return structure;
}

std::string writeSdp(const kit::Value &structure) {
    std::string out;
    for (const auto &line : structure.value("session", kit::Value::array()))
        out += line.get<std::string>() + "\r\n";
    for (const auto &section : structure.value("media", kit::Value::array()))
        for (const auto &line : sectionLines(section))
            out += line + "\r\n";
    return out;
}

std::int64_t computeStartBitrateCap(std::optional<std::int64_t> setupTimeMs) {
    if (!setupTimeMs) return kMaxStartCapKbps;
    // A set-up of 2500 ms gives x = (2500 - 1500) / 2000 = 0.5 and a cap of 1000 - 350 = 650. The
    // clamp keeps 1000 ms at 1000 and 5000 ms at 300.
    const double x = std::clamp(static_cast<double>(*setupTimeMs - kFastSetupMs) /
                                    static_cast<double>(kSlowSetupSpanMs),
                                0.0, 1.0);
    return std::llround(static_cast<double>(kMaxStartCapKbps) - kCapDropKbps * x);
}

std::optional<std::int64_t> findTrackCodecPayload(const kit::Value &section,
                                                  const std::string &trackId,
                                                  const std::string &codec) {
    if (!section.contains("msid") || !section["msid"].is_string()) return std::nullopt;
    // An msid can hold a stream id next to the track id, so the track id is looked for anywhere in
    // the text.
    if (section["msid"].get<std::string>().find(trackId) == std::string::npos) return std::nullopt;
    const std::string wanted = lower(codec);
    for (const auto &rtp : section.value("rtp", kit::Value::array())) {
        if (lower(rtp.value("codec", std::string())) == wanted &&
            rtp.value("payload", kit::Value()).is_number_integer())
            return rtp["payload"].get<std::int64_t>();
    }
    return 0;
}

std::optional<std::int64_t>
computeConnectionStartBitrate(const kit::Value &media, const std::vector<TrackBitrateInfo> &tracks,
                              std::optional<std::int64_t> setupTimeMs) {
    std::optional<std::int64_t> result;
    for (const auto &section : media) {
        if (section.value("type", std::string()) != "video") continue;
        const std::string direction = section.value("direction", std::string());
        if (direction == "recvonly" || direction == "inactive") continue;
        for (const auto &track : tracks) {
            const auto payload = findTrackCodecPayload(section, track.trackId, track.codec);
            if (!payload) continue;
            // The section carries this track, so no other track is tried for it. A payload of 0 or
            // -1 means that the codec was not found or its payload was unreadable, and for tracks
            // below 300 kbps no start bitrate is asked for.
            if (*payload < 1 || track.maxBitrateKbps < kMinStartBitrateKbps) break;
            // A maximum of 2000 kbps gives 1800. A screen share keeps that, while a camera track
            // with an unknown set-up time is held to the cap of 1000.
            std::int64_t candidate =
                std::llround(kStartBitrateShare * static_cast<double>(track.maxBitrateKbps));
            if (!track.isScreenShare)
                candidate = std::min(candidate, computeStartBitrateCap(setupTimeMs));
            if (!result || candidate > *result) result = candidate;
            break;
        }
    }
    return result;
}

// For 800 kbps the config "a=1" becomes "a=1;x-google-start-bitrate=800". A config that already
// names the parameter is left as it is, so a second call with another bitrate does not change the
// first value.
void applyVideoStartBitrate(kit::Value &section, std::int64_t payload, std::int64_t kbps) {
    const std::string param = std::string(kStartBitrateParam) + "=" + std::to_string(kbps);
    // The section had no fmtp line at all. sectionLines writes the new entry after the last rtpmap
    // or rtcp-fb line.
    if (!section.contains("fmtp") || !section["fmtp"].is_array()) {
        section["fmtp"] = kit::Value::array({kit::Value{{"payload", payload}, {"config", param}}});
        return;
    }
    for (auto &entry : section["fmtp"]) {
        if (entry.value("payload", kit::Value()) != kit::Value(payload)) continue;
        std::string config = entry.value("config", std::string());
        if (config.find(kStartBitrateParam) == std::string::npos)
            entry["config"] = config + ";" + param;
        return;
    }
    section["fmtp"].push_back({{"payload", payload}, {"config", param}});
}

void ensureVideoDDExtensionForSVC(kit::Value &section) {
    const auto &rtp = section.value("rtp", kit::Value::array());
    if (rtp.empty()) return;
    // Only the first rtp entry decides, so a section that lists VP8 first and VP9 later is left
    // alone.
    const std::string codec = lower(rtp[0].value("codec", std::string()));
    if (codec != "vp9" && codec != "av1") return;
    if (!section.contains("ext") || !section["ext"].is_array()) return;
    std::int64_t highest = 0;
    for (const auto &ext : section["ext"]) {
        // Already listed, so a repeated call adds nothing.
        if (ext.value("uri", std::string()) == kDependencyDescriptorUri) return;
        const auto &v = ext.value("value", kit::Value());
        if (v.is_number_integer()) highest = std::max(highest, v.get<std::int64_t>());
    }
    // With ids 1, 3 and 4 in use the new one is 5; gaps are not filled.
    section["ext"].push_back({{"value", highest + 1}, {"uri", kDependencyDescriptorUri}});
}

} // namespace roomwire
