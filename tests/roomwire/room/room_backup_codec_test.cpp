// The server asks the Room for a backup codec of a published camera track: the local
// participant adds a sender for it and announces it under the publication's sid.

#include "roomwire/src/publication/track_publication.h"
#include "roomwire/src/track/local_video_track.h"
#include "tests/roomwire/room/room_fixture.h"

using namespace roomwire;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

kit::Task<> publishCamera(std::shared_ptr<LocalParticipant> local,
                          std::shared_ptr<LocalVideoTrack> track) {
    kit::Task<std::shared_ptr<LocalTrackPublication>> publishing = local->publishVideoTrack(track);
    co_await std::move(publishing);
}

class RoomBackupCodecTest : public RoomFixture {
public:
    std::vector<roomproto::AddTrackRequest> addTracks() const {
        std::vector<roomproto::AddTrackRequest> out;
        for (const auto &r : server.received())
            if (r.has_add_track()) out.push_back(r.add_track());
        return out;
    }

    // Waits for AddTrackRequest number `n` (from 1) and answers it with a track of `sid`.
    roomproto::AddTrackRequest answerAddTrack(std::size_t n, const std::string &sid) {
        EXPECT_TRUE(pumpUntil([&] { return addTracks().size() >= n; }));
        const auto all = addTracks();
        if (all.size() < n) return {};
        const auto request = all[n - 1];
        roomproto::SignalResponse r;
        r.mutable_track_published()->set_cid(request.cid());
        auto *track = r.mutable_track_published()->mutable_track();
        track->set_sid(sid);
        track->set_type(request.type());
        track->set_source(request.source());
        server.send(r);
        return request;
    }

    static roomproto::SignalResponse subscribedCodecs(const std::string &trackSid,
                                                      std::vector<std::string> codecs) {
        roomproto::SignalResponse r;
        auto *u = r.mutable_subscribed_quality_update();
        u->set_track_sid(trackSid);
        for (const auto &c : codecs) {
            auto *codec = u->add_subscribed_codecs();
            codec->set_codec(c);
            auto *q = codec->add_qualities();
            q->set_quality(roomproto::HIGH);
            q->set_enabled(true);
        }
        return r;
    }
};

TEST_F(RoomBackupCodecTest, AWantedBackupCodecGetsItsOwnSenderUnderThePublicationsSid) {
    auto join = joinResponse();
    for (const char *mime : {"video/h264", "video/vp8"})
        join.mutable_join()->add_enabled_publish_codecs()->set_mime(mime);
    connect(join);
    auto local = room->localParticipant();
    ASSERT_NE(local, nullptr);
    auto track = runTask(LocalVideoTrack::createCameraTrack(rtc));
    track->publishOptions.videoCodec = "h264";
    auto published = start(publishCamera(local, track));
    answerAddTrack(1, "TR_cam");
    ASSERT_TRUE(pumpUntil([&] { return published->done; }));
    ASSERT_FALSE(published->error) << kit::describe(published->error);
    ASSERT_EQ(track->codec, "h264");

    server.send(subscribedCodecs("TR_cam", {"h264", "vp8"}));
    const auto request = answerAddTrack(2, "TR_cam");
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(request.sid(), "TR_cam");
    EXPECT_EQ(request.name(), "camera");
    ASSERT_EQ(request.simulcast_codecs_size(), 1);
    EXPECT_EQ(request.simulcast_codecs(0).codec(), "vp8");
    EXPECT_EQ(request.simulcast_codecs(0).cid(), request.cid());
    EXPECT_FALSE(request.has_encryption());
    const SimulcastTrackInfo *vp8 = track->simulcastCodec("vp8");
    ASSERT_NE(vp8, nullptr);
    ASSERT_NE(vp8->sender, nullptr);
    EXPECT_EQ(vp8->sender->senderId(), request.cid());
    const auto infos = logs.messages(Level::INFO);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "publishing backup codec vp8 for TR_cam"),
              infos.end());

    // Asked again: the codec is sent already, nothing more is announced.
    server.send(subscribedCodecs("TR_cam", {"h264", "vp8"}));
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(addTracks().size(), 2u);
}

} // namespace
