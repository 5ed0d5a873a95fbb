// The stored drafts of a user, as the preferences store hands them back.

#include "app/stores/drafts.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto drafts =
        sarn::Drafts::readStored(std::string(reinterpret_cast<const char *>(data), size));
    for (const auto &[key, text] : drafts)
        if (text.isEmpty()) std::abort();
    return 0;
}
