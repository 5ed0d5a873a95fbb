// The EXIF orientation walker over the head of a picture file from a chat.

#include "app/media/image_orient.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray head(reinterpret_cast<const char *>(data), qsizetype(size));
    const int orientation = sarn::ImageOrient::jpegOrientation(head);
    if (orientation < 1 || orientation > 8) std::abort();
    return 0;
}
