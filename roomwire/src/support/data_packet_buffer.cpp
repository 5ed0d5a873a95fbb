/*
 * Keeps sent messages in a queue and drops them from the front, by limit, sequence number or bytes
 * still buffered. Removals go through popFront or clear, which keep _totalBytes equal to the sum
 * of the stored message sizes.
 */
#include "roomwire/src/support/data_packet_buffer.h"

#include "roomwire/src/support/logger.h"

#include <cmath>

namespace roomwire {

namespace {

std::string kilobytes(std::uint64_t bytes) {
    return std::to_string(std::llround(static_cast<double>(bytes) / 1024.0));
}

} // namespace

void DataPacketBuffer::push(BufferedDataPacket packet) {
    _totalBytes += static_cast<std::uint64_t>(packet.message.size());
    _packets.push_back(std::move(packet));
    std::size_t removed = 0;
    while (_packets.size() > kMaxPackets) {
        popFront();
        ++removed;
    }
    while (_totalBytes > kMaxBytes && _packets.size() > 1) {
        popFront();
        ++removed;
    }
    if (removed == 0) return;
    logger().warning("DataPacketBuffer limit reached: removed " + std::to_string(removed) +
                     " old packets. Current: " + std::to_string(_packets.size()) + " packets, " +
                     kilobytes(_totalBytes) + "KB. Limits: " + std::to_string(kMaxPackets) +
                     " packets, " + kilobytes(kMaxBytes) + "KB");
}

void DataPacketBuffer::popToSequence(std::uint32_t sequence) {
    // Stops at the first higher number, so it relies on packets being pushed in ascending sequence
    // order.
    while (!_packets.empty() && _packets.front().sequence <= sequence)
        popFront();
}

void DataPacketBuffer::alignBufferedAmount(std::uint64_t bufferedAmount) {
    if (bufferedAmount == 0) {
        clear();
        return;
    }
    // A packet goes only if the rest still exceeds the amount. With sizes 100, 200, 300 and an
    // amount of 450, the first goes (500 left), but the second stays, as 300 would be too few.
    while (!_packets.empty() &&
           _totalBytes - static_cast<std::uint64_t>(_packets.front().message.size()) >
               bufferedAmount)
        popFront();
}

void DataPacketBuffer::clear() {
    _packets.clear();
    _totalBytes = 0;
}

void DataPacketBuffer::popFront() {
    _totalBytes -= static_cast<std::uint64_t>(_packets.front().message.size());
    _packets.pop_front();
}

} // namespace roomwire
