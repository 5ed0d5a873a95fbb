/*
 * Exercises AudioPlayer::create in two situations. With no fake in place, a real player is given
 * unusable sources and out-of-range volumes. While a FakeAudioPlayers object is alive, create
 * hands out fakes instead, which log each play call and let the test fire the listener's callbacks
 * by hand. Casts to FakeAudioPlayer tell the two kinds apart.
 */
#include "platform/media/audio_player.h"
#include "testing/fake_audio_player.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AudioPlayer, RefusesMissingSourcesWithAnErrorText) {
    auto player = AudioPlayer::create("test");
    // With a fake in place the error texts below would prove nothing about the real player, so the
    // test stops here.
    ASSERT_EQ(dynamic_cast<testing_support::FakeAudioPlayer *>(player.get()), nullptr);
    QTemporaryDir dir;
    struct Case {
        const char *name;
        AudioSource source;
        QString error;
    };
    const Case cases[] = {
        {"missing asset", AudioSource::asset("sounds/none.wav"),
         "Unable to load asset: sounds/none.wav"},
        {"missing file", AudioSource::file(dir.filePath("gone.m4a")),
         "No such file: " + dir.filePath("gone.m4a")},
        {"folder as file", AudioSource::file(dir.path()), "No such file: " + dir.path()},
        {"URL without scheme", AudioSource::url("not a url"), "Invalid URL: not a url"},
    };
    // One player takes all the sources in turn, so a refusal must not spoil the next call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(player->play(c.source), c.error);
        EXPECT_EQ(player->state(), AudioState::stopped);
    }
    EXPECT_NO_THROW(player->stop());
}

TEST(AudioPlayer, VolumeIsClamped) {
    auto player = AudioPlayer::create("test");
    // The list's element type is deduced from the first entry alone, which is why only that one
    // spells out std::pair.
    for (const auto &[in, out] : {std::pair{0.25, 0.25}, {-1.0, 0.0}, {3.0, 1.0}}) {
        player->setVolume(in);
        EXPECT_DOUBLE_EQ(player->volume(), out);
    }
}

TEST(AudioPlayer, TestMakerRedirectsCreation) {
    {
        // The inner block ends the life of fakes, so the create call after it must return a real
        // player again.
        testing_support::FakeAudioPlayers fakes;
        auto player = AudioPlayer::create("voice");
        ASSERT_EQ(fakes.made().size(), 1u);
        EXPECT_EQ(player.get(), fakes.made()[0]);
        std::vector<std::pair<std::int64_t, std::int64_t>> positions;
        bool completed = false;
        player->setListener(
            {.onPosition = [&](std::int64_t p, std::int64_t d) { positions.emplace_back(p, d); },
             .onCompleted = [&] { completed = true; }});
        player->setVolume(0.5);
        EXPECT_EQ(player->play(AudioSource::file("/tmp/v.m4a"), true), "");
        fakes.made()[0]->reportPositionForTest(200, 1000);
        // Completion is expected to reach the listener even though play was asked to loop.
        fakes.made()[0]->finish();
        ASSERT_EQ(fakes.log().played.size(), 1u);
        EXPECT_EQ(fakes.log().played[0].source, AudioSource::file("/tmp/v.m4a"));
        EXPECT_TRUE(fakes.log().played[0].loop);
        EXPECT_DOUBLE_EQ(fakes.log().played[0].volume, 0.5);
        EXPECT_EQ(positions, (std::vector<std::pair<std::int64_t, std::int64_t>>{{200, 1000}}));
        EXPECT_TRUE(completed);
    }
    auto real = AudioPlayer::create("after");
    EXPECT_EQ(dynamic_cast<testing_support::FakeAudioPlayer *>(real.get()), nullptr);
}

} // namespace
} // namespace platform
