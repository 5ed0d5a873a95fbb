// The diagnostics log file, one JSON object a line, as it is read back at start-up and shown.

#include "app/session/auth_diag.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const sarn::AuthEvent &e : sarn::AuthDiag::readLog(text)) {
        (void)e.line();
        (void)e.toJson().dump();
    }
    return 0;
}
