// Call signals and call records that peers send as custom messages. A body that reads must write
// a body that reads back to the same fields; a duration shown from it must not overflow.

#include "app/calls/call_messages.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <class B> void check(const std::string &data) {
    const auto body = B::tryParse(data);
    if (!body) return;
    const auto again = B::tryParse(body->toData());
    if (!again || again->toData() != body->toData()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    check<sarn::CallSignal>(text);
    check<sarn::CallRecord>(text);
    check<sarn::GroupCallSignal>(text);
    check<sarn::GroupCallRecord>(text);
    if (const auto rec = sarn::CallRecord::tryParse(text)) (void)sarn::fmtCallDuration(rec->dur);
    if (const auto rec = sarn::GroupCallRecord::tryParse(text))
        (void)sarn::fmtCallDuration(rec->dur);
    return 0;
}
