// The translation payloads that peers send as custom messages.

#include "app/translation/translation_payload.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // fromUtf8 replaces invalid byte sequences, so input that is not UTF-8 still reaches the
    // parser.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto payload = sarn::TranslationPayload::tryParse(text);
    // Text that tryParse turns down is an ordinary outcome, not a failure.
    if (payload)
        for (const auto &[lang, translated] : payload->translations)
            (void)translated.size();
    return 0;
}
