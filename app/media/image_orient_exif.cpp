/*
 * Finds the orientation in the head of a JPEG by walking its segments to the Exif one, then the
 * first directory of the TIFF block inside it. Broken or truncated data ends the search with 1, so
 * the caller sees it as upright.
 */
#include "app/media/image_orient.h"

#include <cstdint>

// The EXIF walker on its own, so the fuzz build compiles it without the picture re-encoder.

namespace sarn {

namespace {

// Bounds-checked reads over the buffer: a read that passes the end gives 0.
struct Reader {
    const QByteArray &b;
    bool little = false;

    qint64 size() const { return b.size(); }
    // Has no range check of its own: u16 and u32 test the range before calling it, and so must
    // other callers.
    int byte(qint64 at) const { return static_cast<std::uint8_t>(b.at(at)); }
    std::uint32_t u16(qint64 at) const {
        if (at < 0 || at + 2 > size()) return 0;
        return little ? std::uint32_t(byte(at) | (byte(at + 1) << 8))
                      : std::uint32_t((byte(at) << 8) | byte(at + 1));
    }
    std::uint32_t u32(qint64 at) const {
        if (at < 0 || at + 4 > size()) return 0;
        const std::uint32_t a = u16(at), c = u16(at + 2);
        return little ? (c << 16) | a : (a << 16) | c;
    }
};

int tiffOrientation(const QByteArray &bytes, qint64 tiff, qint64 segmentEnd) {
    if (tiff + 8 > bytes.size()) return 1;
    Reader r{bytes, bytes.at(tiff) == 'I'};
    // The offset counts from the TIFF header, not from the buffer. If it points past the end, u16
    // gives a count of 0 and the loop is skipped.
    const qint64 directory = tiff + r.u32(tiff + 4);
    const std::uint32_t count = r.u16(directory);
    for (std::uint32_t i = 0; i < count && i < 64; ++i) {
        const qint64 entry = directory + 2 + 12 * qint64(i);
        if (entry + 12 > bytes.size() || entry + 12 > segmentEnd + 2) return 1;
        if (r.u16(entry) == 0x0112) {
            const std::uint32_t v = r.u16(entry + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

} // namespace

int ImageOrient::jpegOrientation(const QByteArray &bytes) {
    const qint64 n = bytes.size();
    Reader big{bytes, false};
    if (n < 4 || big.byte(0) != 0xFF || big.byte(1) != 0xD8) return 1;
    qint64 pos = 2;
    while (pos + 4 <= n) {
        if (big.byte(pos) != 0xFF) return 1;
        const int marker = big.byte(pos + 1);
        if (marker == 0xD9 || marker == 0xDA) return 1;
        const qint64 length = big.u16(pos + 2);
        // Marker, length and the six-byte Exif header take 10 bytes: a segment at 2 has its TIFF
        // header at 12.
        if (marker == 0xE1 && pos + 10 <= n && bytes.mid(pos + 4, 4) == "Exif")
            return tiffOrientation(bytes, pos + 10, pos + 2 + length);
        // The length includes its own two bytes but not the marker: at 2 with length 16, the next
        // segment starts at 20.
        pos += 2 + length;
    }
    return 1;
}

} // namespace sarn
