#pragma once

#include <cstddef>

namespace roomwire {

// The byte store of the room's pre-connect audio buffer. Nothing writes to it, so it stays empty.
class ByteRingBuffer {
public:
    std::size_t length() const { return _length; }
    bool isEmpty() const { return _length == 0; }
    void clear() { _length = 0; }

private:
    std::size_t _length = 0;
};

} // namespace roomwire
