/*
 * Plays the remote end of a client's two peer connections, driven by repeated calls to step from
 * the test's wait loop. Each call reads new signalling messages, launches coroutines for offers
 * and answers, and hands over candidates whose connection can take them. The coroutines share
 * their progress through the ready flags and peer connection members, and reply through the fake
 * server. Packets on the client's reliable channel gather in the inbox, where the test reads or
 * forwards them. The object must stay in place and outlive its coroutines and callbacks, which
 * hold raw pointers to it.
 */
#pragma once

// The media server's part of a room server, played by peer connections of the test's own
// process for the real-time tests on loopback.

#include "roomwire/src/core/rtc_conversions.h"

#include "testing/fake_room_server.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace roomwire_realtime {

using namespace roomwire;
using testing_support::FakeRoomServer;

// The room server's media side for one client (one signalling connection): answers the client's
// publisher, offers to its subscriber once it exists and trades candidates with both through the
// signalling connection.
struct MediaSide {
    std::shared_ptr<webrtc::Engine> rtc;
    // Held by reference: the server must outlive this object. Several media sides can share one
    // server, told apart by their connection number.
    FakeRoomServer &signalling;
    int connection = 0;
    std::string identity, sid;
    webrtc::PeerConnectionPtr publisherSide, subscriberSide;
    // A ready flag means that the remote description is set and candidates may be added. For the
    // publisher it is raised after the local answer is set too, for the subscriber once the
    // client's answer is applied.
    bool publisherReady = false, subscriberReady = false, offered = false;
    // Index of the first entry in the server's received list not yet looked at. It counts messages
    // from other connections too, since the list is shared.
    std::size_t handled = 0;
    std::vector<std::pair<webrtc::IceCandidate, roomproto::SignalTarget>> pendingCandidates;
    // The server's ends of the client's publisher channels, by label.
    std::vector<webrtc::DataChannelPtr> clientChannels;
    webrtc::DataChannelPtr offeredChannel;
    // Reliable packets from this client, to be forwarded.
    std::vector<QByteArray> inbox;

    void send(const roomproto::SignalResponse &r) { signalling.sendTo(connection, r); }

    // The target names the client's transport, so candidates gathered by publisherSide go out as
    // PUBLISHER.
    void trickleTo(roomproto::SignalTarget target, const webrtc::IceCandidate &c) {
        roomproto::SignalResponse r;
        r.mutable_trickle()->set_candidate_init(iceCandidateToJson(c));
        r.mutable_trickle()->set_target(target);
        send(r);
    }

    // Searches the channels the client opened, so data for the client travels back over its
    // publisher connection and not over offeredChannel. The result is null until such a channel is
    // open, and callers must check for that.
    webrtc::DataChannelPtr reliableToClient() const {
        for (const auto &c : clientChannels)
            if (c->label() == "_reliable" && c->state() == webrtc::DataChannelState::open) return c;
        return nullptr;
    }

    // Does not wait for the work it launches; an offer seen in one call may be answered during
    // later ones. Call it repeatedly until the awaited condition holds.
    void step(bool subscriberExists) {
        const auto &received = signalling.received();
        const auto &from = signalling.receivedFrom();
        for (; handled < received.size(); ++handled) {
            if (from[handled] != connection) continue;
            const auto &r = received[handled];
            if (r.has_offer()) kit::launch(answerPublisher(this, toSdkType(r.offer())), "answer");
            if (r.has_answer())
                kit::launch(takeSubscriberAnswer(this, toSdkType(r.answer())), "take answer");
            // Candidates are queued first even when the connection is ready; the loop below
            // delivers them in this same call.
            if (r.has_trickle())
                pendingCandidates.emplace_back(iceCandidateFromJson(r.trickle().candidate_init()),
                                               r.trickle().target());
        }
        if (!offered && subscriberExists) {
            // Set before the launch because the coroutine may still be running at the next step,
            // which would otherwise send a second offer.
            offered = true;
            kit::launch(offerSubscriber(this), "offer");
        }
        // Collects what cannot be delivered yet, in arrival order. With a PUBLISHER and a
        // SUBSCRIBER candidate queued and only publisherReady true, the first is added and the
        // second is left as the new queue.
        std::vector<std::pair<webrtc::IceCandidate, roomproto::SignalTarget>> waiting;
        for (auto &[candidate, target] : pendingCandidates) {
            const bool toPublisher = target == roomproto::PUBLISHER;
            // The flag also guards the pointer: each one is raised only after its peer connection
            // has been stored, so the chosen side is not null here.
            if (toPublisher ? publisherReady : subscriberReady)
                kit::launch((toPublisher ? publisherSide : subscriberSide)->addCandidate(candidate),
                            "add candidate");
            else
                waiting.emplace_back(candidate, target);
        }
        pendingCandidates = std::move(waiting);
    }

    // The offer is taken by value, so the coroutine keeps its own copy after the caller's
    // temporary is gone. The self pointer gets no such protection.
    static kit::Task<> answerPublisher(MediaSide *self, webrtc::SessionDescription offer) {
        kit::Task<webrtc::PeerConnectionPtr> creating =
            self->rtc->createPeerConnection({{"sdpSemantics", "unified-plan"}}, {});
        webrtc::PeerConnectionPtr pc = co_await std::move(creating);
        self->publisherSide = pc;
        // Both callbacks are installed before any description is set, since setting them starts
        // gathering and lets channels arrive; a late handler could miss the first ones.
        pc->onIceCandidate = [self](const webrtc::IceCandidate &c) {
            self->trickleTo(roomproto::PUBLISHER, c);
        };
        pc->onDataChannel = [self](const webrtc::DataChannelPtr &dc) {
            self->clientChannels.push_back(dc);
            // Other channels are still recorded, which lets a test count them, but their messages
            // are not collected.
            if (dc->label() != "_reliable") return;
            dc->onMessage = [self](const webrtc::DataChannelMessage &m) {
                self->inbox.push_back(m.data);
            };
        };
        kit::Task<> remote = pc->setRemoteDescription(offer);
        co_await std::move(remote);
        kit::Task<webrtc::SessionDescription> answering = pc->createAnswer({});
        webrtc::SessionDescription answer = co_await std::move(answering);
        kit::Task<> local = pc->setLocalDescription(answer);
        co_await std::move(local);
        // Raised only now, after the remote description is in place, because WebRTC refuses
        // candidates before that. Those that came earlier are waiting in pendingCandidates.
        self->publisherReady = true;
        roomproto::SignalResponse r;
        *r.mutable_answer() = toPbType(answer);
        self->send(r);
    }

    static kit::Task<> offerSubscriber(MediaSide *self) {
        kit::Task<webrtc::PeerConnectionPtr> creating =
            self->rtc->createPeerConnection({{"sdpSemantics", "unified-plan"}}, {});
        webrtc::PeerConnectionPtr pc = co_await std::move(creating);
        self->subscriberSide = pc;
        pc->onIceCandidate = [self](const webrtc::IceCandidate &c) {
            self->trickleTo(roomproto::SUBSCRIBER, c);
        };
        // The channel is created before the offer so that the offer has a data section; without
        // media or a channel there would be nothing to negotiate.
        kit::Task<webrtc::DataChannelPtr> channel = pc->createDataChannel("_reliable", {});
        self->offeredChannel = co_await std::move(channel);
        kit::Task<webrtc::SessionDescription> offering = pc->createOffer({});
        webrtc::SessionDescription offer = co_await std::move(offering);
        kit::Task<> local = pc->setLocalDescription(offer);
        co_await std::move(local);
        roomproto::SignalResponse r;
        *r.mutable_offer() = toPbType(offer);
        self->send(r);
    }

    // subscriberSide was stored before the offer went out, so an answer to that offer finds it
    // set.
    static kit::Task<> takeSubscriberAnswer(MediaSide *self, webrtc::SessionDescription answer) {
        kit::Task<> remote = self->subscriberSide->setRemoteDescription(answer);
        co_await std::move(remote);
        self->subscriberReady = true;
    }

    // Closes the sides one after the other. A side that was never created is null and is skipped,
    // so this also works when negotiation did not get that far.
    kit::Task<> dispose() {
        for (auto &pc : {publisherSide, subscriberSide})
            if (pc) {
                kit::Task<> disposing = pc->dispose();
                co_await std::move(disposing);
            }
    }
};

} // namespace roomwire_realtime
