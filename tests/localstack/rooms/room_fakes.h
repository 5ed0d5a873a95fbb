/*
 * Turns the calls a room makes on its media and links into plain public containers that a test
 * reads afterwards; no media flows and nothing is negotiated. A room given the factory of
 * MediaRecord owns the FakeMedia objects it makes, while the record keeps raw pointers so that a
 * test can reach the same objects by sid. FakeLink keeps the responses in sending order, and its
 * filters copy matches out in that order.
 */
#pragma once

// A recording media side and signalling connection for the room's tests.

#include "localstack/rooms/room.h"

#include <map>
#include <string>
#include <vector>

namespace rooms_test {

using namespace localstack::rooms;

struct FakeMedia : ParticipantMedia {
    std::string sid;
    Events events;
    std::vector<std::string> offers, answers;
    std::vector<std::string> forwarded; // track sids being sent to this participant
    std::vector<std::string> stopped;
    std::map<std::string, bool> paused;
    std::vector<std::pair<QByteArray, bool>> data;
    // Set by a test that must know when the room let go of this object; the bool has to outlive
    // it, since the destructor writes through the pointer.
    bool *destroyed = nullptr;

    ~FakeMedia() override {
        if (destroyed) *destroyed = true;
    }
    void setEvents(Events e) override { events = std::move(e); }
    void takeOffer(const std::string &sdp) override { offers.push_back(sdp); }
    void takeAnswer(const std::string &sdp) override { answers.push_back(sdp); }
    void takeCandidate(const std::string &, roomproto::SignalTarget) override {}
    void forward(ParticipantMedia &, const ForwardedTrack &t) override {
        forwarded.push_back(t.trackSid);
    }
    void stopForwarding(const std::string &trackSid) override {
        // Logged even if the track was never forwarded: `stopped` is a history, while `forwarded`
        // holds just what is being sent now.
        stopped.push_back(trackSid);
        std::erase(forwarded, trackSid);
    }
    void setForwardingPaused(const std::string &trackSid, bool p) override { paused[trackSid] = p; }
    void sendData(const QByteArray &bytes, bool reliable) override {
        data.emplace_back(bytes, reliable);
    }
};

struct FakeLink : SignalLink {
    std::vector<roomproto::SignalResponse> sent;
    bool closed = false;
    void send(const roomproto::SignalResponse &r) override { sent.push_back(r); }
    void close() override { closed = true; }

    template <class Pred> std::vector<roomproto::SignalResponse> where(Pred p) const {
        std::vector<roomproto::SignalResponse> out;
        for (auto &r : sent)
            if (p(r)) out.push_back(r);
        return out;
    }
    // The participant states of `identity` in the updates received, oldest first.
    std::vector<roomproto::ParticipantInfo> updatesOf(const std::string &identity) const {
        std::vector<roomproto::ParticipantInfo> out;
        for (auto &r : sent)
            if (r.has_update())
                for (auto &p : r.update().participants())
                    if (p.identity() == identity) out.push_back(p);
        return out;
    }
};

// The media sides a room made, by participant sid.
struct MediaRecord {
    std::map<std::string, FakeMedia *> bySid;
    MediaFactory factory() {
        return [this](const std::string &sid) {
            auto m = std::make_unique<FakeMedia>();
            m->sid = sid;
            // Not owning: the pointer dangles once the room destroys its media, and a repeated sid
            // replaces the earlier entry.
            bySid[sid] = m.get();
            return m;
        };
    }
};

inline localstack::RoomClaims claimsFor(const std::string &identity,
                                        const std::string &room = "r1") {
    localstack::RoomClaims c;
    c.identity = identity;
    c.name = identity + " name";
    c.room = room;
    // Far beyond the fixed clock of the server tests (1'800'000'000), so expiry matters only where
    // a test sets its own.
    c.expiresAt = 4'000'000'000;
    return c;
}

} // namespace rooms_test
