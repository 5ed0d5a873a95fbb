// Signalling frames of the room server as the signal client takes them apart: the response is
// decoded, its member picked, offers and answers converted, trickled candidates read from their
// JSON, speaker levels and quality scores made finite, and the whole written as a log line.

#include "kit/errors.h"
#include "roomwire/src/core/rtc_conversions.h"
#include "roomwire/src/core/safe_proto_text.h"
#include "roomwire/src/proto/oneof_cases.h"
#include "roomwire/src/proto/signal_envelopes.pb.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    roomproto::SignalResponse response;
    if (!response.ParseFromArray(data, static_cast<int>(size))) return 0;
    using Member = roomproto::SignalResponse_Message;
    const Member member = roomproto::whichMessage(response);
    (void)roomproto::toString(member);
    switch (member) {
    case Member::answer:
        (void)roomwire::toSdkType(response.answer());
        break;
    case Member::offer:
        (void)roomwire::toSdkType(response.offer());
        break;
    case Member::trickle:
        try {
            (void)roomwire::iceCandidateFromJson(response.trickle().candidate_init());
        } catch (const kit::FormatError &) {
        }
        break;
    case Member::speakersChanged:
        for (const auto &s : roomwire::withFiniteLevels(response.speakers_changed().speakers()))
            if (!std::isfinite(s.level())) std::abort();
        break;
    case Member::connectionQuality:
        for (const auto &q : roomwire::withFiniteScores(response.connection_quality().updates()))
            if (!std::isfinite(q.score())) std::abort();
        break;
    default:
        break;
    }
    (void)roomwire::safeProtoText(response);
    return 0;
}
