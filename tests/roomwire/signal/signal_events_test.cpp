/*
 * Checks the text forms of signal events and the conversions of WebRTC types to and from JSON and
 * protobuf. The event tests build events straight from plain values or protobuf messages, with no
 * client or server, and compare what toString() gives. One of them plants marker strings in
 * tokens, ICE credentials and SDP, then searches the texts for them. The conversion test sends a
 * candidate and a session description both ways and feeds malformed JSON to the parser.
 */
#include "roomwire/src/core/rtc_conversions.h"
#include "roomwire/src/core/signal_events.h"

#include "kit/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace roomwire;

TEST(SignalEventTextTest, PlainEventsAndFields) {
    // Held as base pointers, so the loop reaches each text through SignalEvent, as a listener
    // does. An empty connectivity list prints as [], and the token event prints a placeholder
    // instead of its argument.
    const std::pair<std::shared_ptr<SignalEvent>, std::string> cases[] = {
        {std::make_shared<SignalConnectedEvent>(), "SignalConnectedEvent()"},
        {std::make_shared<SignalConnectingEvent>(), "SignalConnectingEvent()"},
        {std::make_shared<SignalReconnectingEvent>(), "SignalReconnectingEvent()"},
        {std::make_shared<SignalReconnectedEvent>(), "SignalReconnectedEvent()"},
        {std::make_shared<SignalDisconnectedEvent>(DisconnectReason::disconnected),
         "SignalDisconnectedEvent(reason: DisconnectReason.disconnected)"},
        {std::make_shared<SignalTrackUnpublishedEvent>("TR_1"),
         "SignalTrackUnpublishedEvent(trackSid: TR_1)"},
        {std::make_shared<SignalTokenUpdatedEvent>("abc.def.ghi"),
         "SignalTokenUpdatedEvent(token: <redacted>)"},
        {std::make_shared<SignalConnectivityChangedEvent>(
             platform::ConnectivityList{platform::ConnectivityKind::wifi},
             platform::ConnectivityList{}),
         "SignalConnectivityChangedEvent(oldState: [wifi], state: [])"},
    };
    for (const auto &[event, text] : cases)
        EXPECT_EQ(event->toString(), text);
}

TEST(SignalEventTextTest, LeaveEventGettersAndText) {
    roomproto::LeaveRequest plain;
    plain.set_can_reconnect(true);
    plain.set_action(roomproto::LeaveRequest_Action_RECONNECT);
    plain.set_reason(roomproto::SERVER_SHUTDOWN);
    const SignalLeaveEvent noRegions(plain);
    // With no regions in the request the getter gives an empty optional and the text says null,
    // which keeps "none sent" apart from an empty RegionSettings.
    EXPECT_FALSE(noRegions.regions().has_value());
    EXPECT_EQ(noRegions.toString(), "SignalLeaveEvent(canReconnect: true, action: RECONNECT, "
                                    "reason: SERVER_SHUTDOWN, regions: null)");

    roomproto::LeaveRequest withRegions = plain;
    // mutable_regions() marks the submessage as present, which is what makes the getter return a
    // value.
    withRegions.mutable_regions()->add_regions()->set_region("eu");
    const SignalLeaveEvent e(withRegions);
    ASSERT_TRUE(e.regions().has_value());
    EXPECT_EQ(e.regions()->regions(0).region(), "eu");
    // Matches just the start of the regions text, so the check does not depend on how the nested
    // message is printed.
    EXPECT_NE(e.toString().find("regions: RegionSettings{"), std::string::npos);
}

// No text form of an event shows a secret that the event carries.
TEST(SignalEventTextTest, SecretsNeverAppear) {
    // Each marker is planted in at least one event below. An event that carries a new kind of
    // secret needs its marker here and an entry in `events`, or the loop cannot notice a leak.
    const std::string secrets[] = {"tok-SECRET", "turn-PASS", "turn-USER", "ice-PWD", "ufrag-UF"};
    roomproto::JoinResponse join;
    auto *ice = join.add_ice_servers();
    ice->add_urls("turn:turn.example:3478");
    ice->set_username("turn-USER");
    ice->set_credential("turn-PASS");
    join.mutable_room()->set_name("visible-room");
    roomproto::ReconnectResponse reconnect;
    *reconnect.add_ice_servers() = *ice;
    roomproto::RoomMovedResponse moved;
    moved.set_token("tok-SECRET");
    moved.mutable_room()->set_name("room2");
    const webrtc::SessionDescription sd{"offer",
                                        "v=0\r\na=ice-ufrag:ufrag-UF\r\na=ice-pwd:ice-PWD"};

    const std::shared_ptr<SignalEvent> events[] = {
        std::make_shared<SignalJoinResponseEvent>(join),
        std::make_shared<SignalReconnectResponseEvent>(reconnect),
        std::make_shared<SignalRoomMovedEvent>(moved),
        std::make_shared<SignalTokenUpdatedEvent>("tok-SECRET"),
        std::make_shared<SignalOfferEvent>(sd),
        std::make_shared<SignalAnswerEvent>(sd),
        std::make_shared<SignalTrickleEvent>(
            webrtc::IceCandidate{"candidate:1 1 udp 1 1.2.3.4 9 typ host ufrag ufrag-UF", "0", 0},
            roomproto::PUBLISHER),
    };
    for (const auto &e : events) {
        const std::string text = e->toString();
        // Puts the whole text into a failure report; the find() comparison alone would print just
        // positions.
        SCOPED_TRACE(text);
        for (const auto &s : secrets)
            EXPECT_EQ(text.find(s), std::string::npos);
    }
    // What is not secret stays readable.
    EXPECT_NE(events[0]->toString().find("visible-room"), std::string::npos);
    EXPECT_NE(events[0]->toString().find("turn:turn.example:3478"), std::string::npos);
    // The checks after the loop pick events by index, so a new entry in `events` belongs at the
    // end.
    EXPECT_EQ(events[2]->toString(), "SignalRoomMovedEvent(room: room2)");
}

TEST(RtcConversionTest, CandidateJsonRoundTripAndRejects) {
    const webrtc::IceCandidate c{"candidate:1", "0", 2};
    EXPECT_EQ(iceCandidateFromJson(iceCandidateToJson(c)), c);
    // An object without keys is accepted: the candidate becomes an empty string, while the mid and
    // line index stay unset.
    const webrtc::IceCandidate empty = iceCandidateFromJson("{}");
    EXPECT_EQ(empty.candidate, "");
    EXPECT_FALSE(empty.sdpMid.has_value());
    EXPECT_FALSE(empty.sdpMLineIndex.has_value());
    // The inputs are an array, text that is not JSON, and one wrongly typed value for each of the
    // three fields. They all end in the same exception type, so a caller has one to catch.
    for (const char *bad :
         {"[]", "not json", R"({"candidate":5})", R"({"sdpMid":1})", R"({"sdpMLineIndex":"0"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(iceCandidateFromJson(bad), kit::FormatError);
    }
    roomproto::SessionDescription pb = toPbType({"answer", "v=0"});
    EXPECT_EQ(pb.type(), "answer");
    EXPECT_EQ(pb.sdp(), "v=0");
    // The conversion leaves the optional id unset, so a receiver can tell that none was given.
    EXPECT_FALSE(pb.has_id());
    EXPECT_EQ(toSdkType(pb), (webrtc::SessionDescription{"answer", "v=0"}));
}
