// What the native side answers when shared content is taken: an envelope of the channel codec
// holding {"text", "files"}.

#include "app/media/share_in.h"
#include "kit/errors.h"
#include "kit/standard_codec.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const kit::Value answer = kit::StandardMethodCodec::decodeEnvelope(bytes);
        const sarn::SharedContent content = sarn::SharedContent::fromAnswer(answer);
        (void)content.isEmpty();
    } catch (const kit::Exception &) {
    }
    return 0;
}
