// The engine's data channels: set-up, reliable sending with sequence numbers and the resend
// buffer, receiving with the duplicate filter, buffered-amount bookkeeping and the waits on it.

#include "roomwire/src/core/engine.h"

#include "roomwire/src/core/engine_waits.h"
#include "roomwire/src/core/rtc_conversions.h"
#include "roomwire/src/proto/oneof_cases.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"

namespace roomwire {

namespace {

// Both directions rely on these two strings: createDataChannels opens channels under them and
// onDataChannel sorts the server's channels by exact comparison, so a changed label would leave
// incoming channels unrecognised.
constexpr const char *kReliableLabel = "_reliable";
constexpr const char *kLossyLabel = "_lossy";

} // namespace

// Opens the lossy channel, then the reliable one, on the publisher's peer connection, and does
// nothing without a publisher. After each co_await the weak pointer is tested before a member is
// touched, because the engine may be gone by then.
kit::Task<> Engine::createDataChannels() {
    std::weak_ptr<Engine *> alive = _alive;
    if (!_publisher) co_return;
    webrtc::PeerConnectionPtr pc = _publisher->pc();

    webrtc::DataChannelInit lossy;
    // Unordered with zero retransmissions: a lost message stays lost and later ones are not held
    // up behind it. The reliable channel below sets no retransmission limit and keeps order.
    lossy.ordered = false;
    lossy.maxRetransmits = 0;
    lossy.protocol = "sctp";
    webrtc::DataChannelInit reliable;
    reliable.ordered = true;
    reliable.protocol = "sctp";

    const std::pair<Reliability, webrtc::DataChannelInit> channels[] = {
        {Reliability::lossy, lossy}, {Reliability::reliable, reliable}};
    for (const auto &[type, init] : channels) {
        // The try sits inside the loop, so a failure to create the lossy channel is logged and the
        // reliable one is still attempted. The caller sees no error, only a channel pointer that
        // was not set.
        try {
            kit::Task<webrtc::DataChannelPtr> creating = pc->createDataChannel(
                type == Reliability::reliable ? kReliableLabel : kLossyLabel, init);
            webrtc::DataChannelPtr channel = co_await std::move(creating);
            if (alive.expired()) co_return;
            setUpPublisherChannel(type, std::move(channel));
        } catch (...) {
            const auto e = std::current_exception();
            logger().severe("createDataChannel() did throw " + kit::describe(e), e);
        }
        if (alive.expired()) co_return;
    }
}

// Stores the channel as the current one of its type and installs its callbacks. Calling it again
// for the same type replaces the pointer, which is how the callbacks and recordBufferedAmount
// recognise an outdated channel.
void Engine::setUpPublisherChannel(Reliability type, webrtc::DataChannelPtr channel) {
    std::weak_ptr<Engine *> alive = _alive;
    // The callback below is stored in the channel itself, so capturing a shared pointer there
    // would make the channel own itself and never be freed.
    std::weak_ptr<webrtc::DataChannel> weakChannel = channel;
    (type == Reliability::reliable ? _reliableDCPub : _lossyDCPub) = channel;
    channel->onMessage = [this, alive](const webrtc::DataChannelMessage &message) {
        if (!alive.expired()) onDCMessage(message);
    };
    channel->onStateChange = [this, alive, type](webrtc::DataChannelState state) {
        if (alive.expired()) return;
        // The publisher is primary exactly when the subscriber is not, hence the negation;
        // onDataChannel passes the flag unnegated. sendDataPacket waits for this event when the
        // reliable channel is not open yet.
        events()->emit(PublisherDataChannelStateUpdatedEvent(!_subscriberPrimary, type, state));
    };
    channel->setBufferedAmountLowThreshold(kDataChannelBufferLowThreshold);
    // A new channel starts out as low, which also wakes senders that were waiting on the state of
    // its predecessor.
    setBufferStatus(type, true);
    channel->onBufferedAmountLow = [this, alive, type, weakChannel] {
        if (alive.expired()) return;
        const auto current = weakChannel.lock();
        // A late callback from a replaced channel must not change the status that now describes
        // its successor.
        if (!current || current != publisherDataChannel(type)) return;
        // The amount is read again instead of assuming it is low. With the threshold of 2,097,152
        // bytes, exactly that many still count as low and one more does not.
        setBufferStatus(type, current->bufferedAmount() <= current->bufferedAmountLowThreshold());
    };
}

// Takes over a channel the server opened and keeps it as the receiving side of its type. Messages
// go to the same onDCMessage as those of the publisher channels, so the duplicate filter covers
// both.
void Engine::onDataChannel(const webrtc::DataChannelPtr &channel) {
    std::weak_ptr<Engine *> alive = _alive;
    const std::string label = channel->label();
    Reliability type;
    if (label == kReliableLabel) {
        type = Reliability::reliable;
        _reliableDCSub = channel;
    } else if (label == kLossyLabel) {
        type = Reliability::lossy;
        _lossyDCSub = channel;
    } else {
        logger().warning("Unknown DC label: " + label);
        // Returning here leaves an unknown channel without callbacks and without a stored pointer.
        return;
    }
    logger().fine("Server opened DC label: " + label);
    channel->onMessage = [this, alive](const webrtc::DataChannelMessage &message) {
        if (!alive.expired()) onDCMessage(message);
    };
    channel->onStateChange = [this, alive, type](webrtc::DataChannelState state) {
        if (alive.expired()) return;
        events()->emit(SubscriberDataChannelStateUpdatedEvent(_subscriberPrimary, type, state));
    };
}

// Runs in two phases. The loop repeats its waits until it gets through them with no reconnect
// under way; after it, the packet is numbered, buffered and sent with no further co_await before
// the call to send.
kit::Task<> Engine::sendDataPacket(roomproto::DataPacket packet) {
    std::weak_ptr<Engine *> alive = _alive;
    for (;;) {
        kit::Task<> reconnected = waitForReconnection();
        // Outside the try on purpose: if the engine closes during a reconnect, this wait throws
        // and ends the send, where an error inside the try could lead to another round.
        co_await std::move(reconnected);
        if (alive.expired()) throw UnexpectedConnectionState("Engine disconnected");
        std::exception_ptr error;
        try {
            // With the subscriber as primary, being connected says nothing about the publisher, so
            // it is brought up here and its reliable channel awaited. Otherwise the publisher is
            // the primary connection and this step is skipped.
            if (_subscriberPrimary) {
                kit::Task<> ensured = ensurePublisherConnected();
                co_await std::move(ensured);
                if (alive.expired()) throw UnexpectedConnectionState("Engine disconnected");
                if (!_reliableDCPub || _reliableDCPub->state() != webrtc::DataChannelState::open) {
                    logger().fine("Waiting for the reliable data channel to open...");
                    // The waiter refers to the emitter, so this shared pointer keeps the emitter
                    // alive for the whole wait.
                    std::shared_ptr<EventsEmitter<EngineEvent>> emitter = events();
                    EventWaiter<PublisherDataChannelStateUpdatedEvent, EngineEvent> changed(
                        *emitter, [](const PublisherDataChannelStateUpdatedEvent &e) {
                            return e.type == Reliability::reliable;
                        });
                    kit::Task<std::shared_ptr<const PublisherDataChannelStateUpdatedEvent>>
                        waiting = changed.wait(kTimeoutMs, [] {
                            return std::make_exception_ptr(TimeoutException("Timeout"));
                        });
                    co_await std::move(waiting);
                    if (alive.expired()) throw UnexpectedConnectionState("Engine disconnected");
                }
            }
            // The packet's kind only selects the error text; packets of either kind leave through
            // the reliable channel.
            if (!_reliableDCPub)
                throw UnexpectedStateException(std::string("Data channel for ") +
                                               (packet.kind() == roomproto::DataPacket_Kind_RELIABLE
                                                    ? "Reliability.reliable"
                                                    : "Reliability.lossy") +
                                               " is null");
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // An error that coincides with a reconnect is dropped and the waits start over, since
            // the reconnect may have caused it. Without one, the caller gets the original error.
            if (_isReconnecting) continue;
            std::rethrow_exception(error);
        }
        // A reconnect can also begin during the waits without making them fail, so success alone
        // is not enough to go on.
        if (_isReconnecting) continue;
        break;
    }

    // Numbered only now, after the last wait, so numbers rise in the order packets are sent.
    const std::uint32_t sequence = _reliableSequence++;
    packet.set_sequence(sequence);
    const QByteArray message = QByteArray::fromStdString(packet.SerializeAsString());
    // Buffered before sending, so a packet whose send fails is still there for
    // resendReliableMessagesForResume. The stored bytes already contain the sequence.
    _dataPacketBuffer.push({message, sequence});
    // A copy, because the member may point to another channel once the send below has completed;
    // recordBufferedAmount compares the two.
    webrtc::DataChannelPtr channel = _reliableDCPub;
    logger().finer("sending data packet on " + channel->label() + ", sequence " +
                   std::to_string(sequence));
    std::exception_ptr failure;
    try {
        kit::Task<> sending = channel->send({true, message});
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) throw UnexpectedConnectionState("Engine disconnected");
    if (failure) {
        // After a close, the failure is reported as a connection-state error that carries the
        // original text. In other cases the original exception passes through unchanged.
        if (_closed)
            throw UnexpectedConnectionState("Engine closed before the data packet was sent: " +
                                            kit::describe(failure));
        std::rethrow_exception(failure);
    }
    recordBufferedAmount(channel);
}

// Updates the low status and passes the buffered amount to the resend buffer after a send, but
// only while the channel is still the current one and the engine is open.
void Engine::recordBufferedAmount(const webrtc::DataChannelPtr &channel) {
    const auto counts = [&] { return !_closed && channel == _reliableDCPub; };
    std::uint64_t amount = 0;
    try {
        amount = channel->bufferedAmount();
    } catch (...) {
        // Failing to read the amount matters only for the channel in use; for a replaced channel
        // or a closed engine it is logged and ignored.
        if (counts()) throw;
        logger().fine("bufferedAmount of a channel no longer in use failed: " +
                      kit::describe(std::current_exception()));
        return;
    }
    if (!counts()) return;
    setBufferStatus(Reliability::reliable, amount <= channel->bufferedAmountLowThreshold());
    _dataPacketBuffer.alignBufferedAmount(channel->bufferedAmount());
}

// Sends the buffered packets again after a resume, with lastMessageSeq telling the buffer which
// ones to drop first. The stored bytes go out unchanged, so each packet keeps its original
// sequence and a receiver can detect repeats.
kit::Task<> Engine::resendReliableMessagesForResume(std::uint32_t lastMessageSeq) {
    std::weak_ptr<Engine *> alive = _alive;
    logger().info("Resending reliable messages from sequence " + std::to_string(lastMessageSeq));
    webrtc::DataChannelPtr channel = _reliableDCPub;
    if (!channel) {
        logger().warning("Reliable data channel is null, cannot resend messages");
        co_return;
    }
    _dataPacketBuffer.popToSequence(lastMessageSeq);
    // The loop works on its own copy, because other sends may push to the buffer while it is
    // suspended.
    const std::vector<BufferedDataPacket> packets = _dataPacketBuffer.getAll();
    if (packets.empty()) {
        logger().info("No reliable messages to resend");
        co_return;
    }
    for (const auto &packet : packets) {
        // A failed packet is logged and the loop moves on, so one error does not keep the later
        // packets back.
        try {
            kit::Task<> sending = channel->send({true, packet.message});
            co_await std::move(sending);
            logger().fine("Resent reliable message with sequence " +
                          std::to_string(packet.sequence));
        } catch (...) {
            const auto e = std::current_exception();
            logger().warning("Failed to resend reliable message " +
                                 std::to_string(packet.sequence) + ": " + kit::describe(e),
                             e);
        }
        if (alive.expired()) co_return;
    }
}

// Checks a message in stages and drops it at the first failure: binary, decodable, not encrypted,
// not a duplicate. Only what is left reaches emitDataPacket.
void Engine::onDCMessage(const webrtc::DataChannelMessage &message) {
    if (!message.binary) {
        logger().warning("Data message is not binary");
        return;
    }
    roomproto::DataPacket packet;
    if (!packet.ParseFromArray(message.data.constData(), static_cast<int>(message.data.size()))) {
        logger().warning("could not decode data packet, dropped");
        return;
    }
    if (packet.has_encrypted_packet()) {
        logger().warning("Received encrypted packet but E2EE not set up");
        return;
    }
    if (packet.kind() == roomproto::DataPacket_Kind_RELIABLE && packet.has_sequence()) {
        const std::string &key = packet.participant_sid();
        // Sequences are compared per participant. Without a sid, different senders would share one
        // entry and suppress each other's packets, so these skip the check.
        if (key.empty()) {
            logger().fine("reliable packet from " + packet.participant_identity() +
                          " has no participant sid, not checked for duplicates");
        } else {
            const std::int64_t last = _receivedSequences.get(key).value_or(0);
            // Anything not above the highest number taken is dropped. If the last was 5, then 4
            // and 5 are dropped and 7 is accepted; a 6 arriving afterwards is dropped too. An
            // unknown participant starts from 0, so a first packet numbered 1 passes.
            if (last >= static_cast<std::int64_t>(packet.sequence())) {
                logger().fine("dropping duplicate reliable packet, sequence " +
                              std::to_string(packet.sequence()) + ", last received " +
                              std::to_string(last) + ", participant " + key);
                return;
            }
            // Recorded before the event is emitted, and later reported to the server by
            // sendSyncState.
            _receivedSequences.set(key, packet.sequence());
        }
    }
    emitDataPacket(packet);
}

void Engine::emitDataPacket(const roomproto::DataPacket &packet) {
    using V = roomproto::DataPacket_Value;
    const std::string &identity = packet.participant_identity();
    auto &emitter = *events();
    switch (const V value = roomproto::whichValue(packet)) {
    case V::speaker:
        emitter.emit(
            EngineActiveSpeakersUpdateEvent(withFiniteLevels(packet.speaker().speakers())));
        return;
    case V::user:
        emitter.emit(EngineDataPacketReceivedEvent(packet.user(), packet.kind(), identity));
        return;
    case V::transcription:
        emitter.emit(EngineTranscriptionReceivedEvent(packet.transcription(), identity));
        return;
    case V::sipDtmf:
        emitter.emit(EngineSipDtmfReceivedEvent(packet.sip_dtmf(), identity));
        return;
    case V::rpcRequest:
        emitter.emit(EngineRPCRequestReceivedEvent(packet.rpc_request(), identity));
        return;
    case V::rpcResponse:
        emitter.emit(EngineRPCResponseReceivedEvent(packet.rpc_response(), identity));
        return;
    case V::rpcAck:
        emitter.emit(EngineRPCAckReceivedEvent(packet.rpc_ack(), identity));
        return;
    case V::streamHeader:
    case V::streamChunk:
    case V::streamTrailer:
        // Header, chunk and trailer share one event that carries the whole packet, so listeners
        // tell them apart by its case. The encryption type is empty because onDCMessage has
        // already dropped encrypted packets.
        emitter.emit(EngineDataStreamPacketEvent(packet, identity, std::nullopt));
        return;
    default:
        logger().warning("Unknown data packet type: " + roomproto::toString(value));
        return;
    }
}

// Suspends until the condition holds, testing it again after every wakeWaiters call. Code that
// changes state used in a condition must therefore call wakeWaiters, or the waiter sleeps on. A
// closed or disposed engine ends the wait with an exception, even if the condition would hold.
kit::Task<> Engine::waitUntil(std::function<bool()> condition) {
    std::weak_ptr<Engine *> alive = _alive;
    while (!_closed && !isDisposed()) {
        if (condition()) co_return;
        kit::Completer<> round = _changeSignal.next();
        co_await round;
        // Must come before the loop header, which reads members of the engine.
        if (alive.expired()) break;
    }
    throw UnexpectedConnectionState("Engine disconnected");
}

kit::Task<> Engine::waitForReconnection() {
    // With no reconnect under way this returns at once, without looking at whether the engine is
    // closed.
    if (!_isReconnecting) co_return;
    kit::Task<> waiting = waitUntil([this] { return !_isReconnecting; });
    co_await std::move(waiting);
}

kit::Task<> Engine::waitForBufferStatusLow() {
    kit::Task<> waiting = waitUntil([this] {
        // Either the recorded status or a fresh reading is enough, so a recorded status that lags
        // behind does not hold the caller back. In the fresh reading a missing channel counts as
        // not low.
        return !_isReconnecting &&
               (_bufferStatus[Reliability::reliable] || isBufferStatusLow().value_or(false));
    });
    co_await std::move(waiting);
}

std::optional<bool> Engine::isBufferStatusLow() const {
    if (!_reliableDCPub) return std::nullopt;
    return _reliableDCPub->bufferedAmount() <= _reliableDCPub->bufferedAmountLowThreshold();
}

// Wakes waiters even if the value is unchanged; they test their own conditions again.
void Engine::setBufferStatus(Reliability type, bool low) {
    _bufferStatus[type] = low;
    wakeWaiters();
}

// Numbering and resend buffer are reset together, since buffered packets carry numbers of the old
// series; the next packet is 1 again. The received sequences belong to other participants' series,
// so the caller decides about them separately.
void Engine::resetDataState(bool clearReceived) {
    _reliableSequence = 1;
    _dataPacketBuffer.clear();
    if (clearReceived) _receivedSequences.clear();
}

kit::Task<>
Engine::sendSyncState(std::optional<std::vector<roomproto::TrackPublishedResponse>> publishTracks,
                      roomproto::UpdateSubscription subscription,
                      std::vector<std::string> trackSidsDisabled) {
    std::weak_ptr<Engine *> alive = _alive;
    std::optional<roomproto::SessionDescription> answer;
    std::optional<roomproto::SessionDescription> offer;
    // The local copy keeps the transport alive across both reads. Without a subscriber the state
    // is still sent, with neither description.
    if (std::shared_ptr<Transport> subscriber = _subscriber) {
        webrtc::PeerConnectionPtr pc = subscriber->pc();
        kit::Task<std::optional<webrtc::SessionDescription>> readingLocal =
            pc->getLocalDescription();
        const auto local = co_await std::move(readingLocal);
        if (alive.expired()) co_return;
        // The server makes the offers on the subscriber connection, so the local description is
        // the answer and the remote one the offer.
        if (local) answer = toPbType(*local);
        kit::Task<std::optional<webrtc::SessionDescription>> readingRemote =
            pc->getRemoteDescription();
        const auto remote = co_await std::move(readingRemote);
        if (alive.expired()) co_return;
        if (remote) offer = toPbType(*remote);
    }
    std::vector<roomproto::DataChannelReceiveState> receiveStates;
    // Collected after the last co_await, so the numbers include packets that arrived while the
    // descriptions were being read.
    for (const auto &key : _receivedSequences.keys()) {
        const auto last = _receivedSequences.get(key);
        if (!last) continue;
        roomproto::DataChannelReceiveState state;
        state.set_publisher_sid(key);
        state.set_last_seq(static_cast<std::uint32_t>(*last));
        receiveStates.push_back(std::move(state));
    }
    _signalClient->sendSyncState(answer, offer, subscription, std::move(publishTracks),
                                 dataChannelInfo(), trackSidsDisabled, receiveStates);
}

std::vector<roomproto::DataChannelInfo> Engine::dataChannelInfo() const {
    std::vector<roomproto::DataChannelInfo> out;
    for (const auto &channel : {_reliableDCPub, _lossyDCPub}) {
        // An id of -1 means none is assigned yet; cast to unsigned it would be reported as
        // 4294967295.
        if (!channel || channel->id() == -1) continue;
        roomproto::DataChannelInfo info;
        info.set_label(channel->label());
        info.set_id(static_cast<std::uint32_t>(channel->id()));
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace roomwire
