#pragma once

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <vector>

namespace roomwire {

// A reliable data message as it was handed to the channel, kept for a resend after a resume.
struct BufferedDataPacket {
    QByteArray message;
    std::uint32_t sequence = 0;
};

// The sent reliable messages the server may not have received yet, oldest first, bounded in
// count and bytes. The newest message always stays, however large.
class DataPacketBuffer {
public:
    static constexpr std::size_t kMaxPackets = 1000;
    static constexpr std::uint64_t kMaxBytes = 64ULL * 1024 * 1024;

    // Appends and enforces the limits, dropping the oldest (one warning when any went).
    void push(BufferedDataPacket packet);
    // Drops the packets up to and including `sequence`.
    void popToSequence(std::uint32_t sequence);
    // Keeps only the newest packets whose bytes the channel may still hold (`bufferedAmount`);
    // 0 empties the buffer.
    void alignBufferedAmount(std::uint64_t bufferedAmount);
    std::vector<BufferedDataPacket> getAll() const { return {_packets.begin(), _packets.end()}; }
    void clear();

    std::size_t length() const { return _packets.size(); }
    bool isEmpty() const { return _packets.empty(); }
    bool isNotEmpty() const { return !_packets.empty(); }
    std::uint64_t totalBytes() const { return _totalBytes; }

private:
    void popFront();

    std::deque<BufferedDataPacket> _packets;
    std::uint64_t _totalBytes = 0;
};

} // namespace roomwire
