// What the Room hands to its data router, and a router whose teardown fails.

#include "tests/roomwire/room/room_fixture.h"

#include "kit/errors.h"

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

class RecordingRouter : public RoomDataRouter {
public:
    explicit RecordingRouter(std::vector<std::string> &calls, bool failTeardown = false)
        : _calls(calls), _failTeardown(failTeardown) {}

    kit::Task<> handleRpcRequest(std::string caller, roomproto::RpcRequest request) override {
        _calls.push_back("request " + caller + " " + request.id() + " " + request.method());
        co_return;
    }
    void handleRpcAck(const std::string &id) override { _calls.push_back("ack " + id); }
    void handleRpcResponse(const roomproto::RpcResponse &r) override {
        _calls.push_back("response " + r.request_id());
    }
    kit::Task<> handleDataStreamPacket(roomproto::DataPacket packet,
                                       std::optional<roomproto::Encryption_Type>) override {
        _calls.push_back("stream " + packet.stream_header().stream_id());
        co_return;
    }
    void onParticipantDisconnected(const std::string &identity) override {
        _calls.push_back("left " + identity);
    }
    kit::Task<> validateParticipantHasNoActiveDataStreams(std::string identity) override {
        _calls.push_back("streams closed " + identity);
        co_return;
    }
    kit::Task<> reset() override {
        _calls.push_back("reset");
        if (_failTeardown) throw kit::StateError("reset broke");
        co_return;
    }
    kit::Task<> dispose() override {
        _calls.push_back("dispose");
        if (_failTeardown) throw kit::StateError("dispose broke");
        co_return;
    }

private:
    std::vector<std::string> &_calls;
    bool _failTeardown;
};

class RoomDataRouterTest : public RoomFixture {
public:
    // Outlives the room, which calls its router until disposed in TearDown.
    std::vector<std::string> calls;
};

TEST_F(RoomDataRouterTest, RpcAndStreamPacketsAndDeparturesReachTheRouter) {
    room->setDataRouter(std::make_unique<RecordingRouter>(calls));
    connect(joinResponse({participant("PA_1", "alice")}));
    std::shared_ptr<testing_support::FakeDataChannel> lossy;
    for (const auto &ch : publisherPc().dataChannels)
        if (ch->label() == "_lossy") lossy = ch;
    ASSERT_NE(lossy, nullptr);
    auto inject = [&](roomproto::DataPacket packet) {
        packet.set_kind(roomproto::DataPacket_Kind_LOSSY);
        packet.set_participant_identity("alice");
        lossy->inject({true, QByteArray::fromStdString(packet.SerializeAsString())});
    };
    roomproto::DataPacket request;
    request.mutable_rpc_request()->set_id("r1");
    request.mutable_rpc_request()->set_method("greet");
    inject(request);
    roomproto::DataPacket ack;
    ack.mutable_rpc_ack()->set_request_id("r0");
    inject(ack);
    roomproto::DataPacket response;
    response.mutable_rpc_response()->set_request_id("r0");
    inject(response);
    roomproto::DataPacket header;
    header.mutable_stream_header()->set_stream_id("s1");
    inject(header);
    ASSERT_TRUE(pumpUntil([&] { return calls.size() >= 4; }));

    auto gone = participant("PA_1", "alice");
    gone.set_state(roomproto::ParticipantInfo::DISCONNECTED);
    server.send(FakeRoomServer::participantUpdate({gone}));
    ASSERT_TRUE(waitFor("ParticipantDisconnectedEvent"));
    EXPECT_EQ(calls, (std::vector<std::string>{"request alice r1 greet", "ack r0", "response r0",
                                               "stream s1", "left alice", "streams closed alice"}));
}

TEST_F(RoomDataRouterTest, DisposeReleasesEverythingEvenWhenAStepFails) {
    room->setDataRouter(std::make_unique<RecordingRouter>(calls, true));
    connect(joinResponse({participant("PA_1", "alice")}));
    auto local = room->localParticipant();
    auto alice = room->remoteParticipants().byIdentity("alice");
    ASSERT_TRUE(local && alice);

    runTask(listener->dispose());
    EXPECT_TRUE(runTask(room->dispose()));
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "dispose"}));
    EXPECT_TRUE(alice->isDisposed());
    EXPECT_TRUE(local->isDisposed());
    EXPECT_EQ(room->localParticipant(), nullptr);
    EXPECT_TRUE(room->engine().isDisposed());
    for (const auto &pc : rtc->peerConnections)
        EXPECT_EQ(pc->disposeCount, 1);
    EXPECT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));
    const auto warnings = logs.messages(Level::WARNING);
    EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                           [](const auto &m) {
                               return m.rfind("[Room] data router reset failed: ", 0) == 0;
                           }),
              warnings.end());
}

} // namespace
