/*
 * Checks the choice of message sound and the chime that plays it, with fake audio players that log
 * calls and with virtual time. SoundPrefs keeps the chosen id, and Chime::play uses that choice
 * while holding back plays that come too close together. Chime::preview plays a given id without
 * regard to that gap. Both go through one shared player that lives as long as the process, so the
 * chime is reset between cases along with the preferences singleton.
 */
#include "app/services.h"
#include "app/l10n/l10n.h"
#include "app/media/chime.h"
#include "app/stores/sound_prefs.h"
#include "testing/fake_audio_player.h"

#include "store_fixture.h"

#include "kit/binding.h"

#include <QFile>

namespace sarn {
namespace {

using testing_support::FakeAudioPlayers;
using testing_support::runTask;

class SoundTest : public StoreFixture {
protected:
    SoundTest()
        : StoreFixture([] {
              sarn::Services::I().drop<sarn::SoundPrefs>();
              Chime::resetForTest();
          }) {}

    // Lists the sources in playing order. A play that fails does not appear here, which the
    // failure case relies on.
    std::vector<QString> playedAssets() const {
        std::vector<QString> out;
        for (const auto &p : players.log().played)
            out.push_back(p.source.value);
        return out;
    }

    // As a member of the derived class, this is built after the base constructor has run the
    // resets and destroyed before the base destructor runs them again, so the reset callback must
    // not use it.
    FakeAudioPlayers players;
};

TEST_F(SoundTest, ElevenOptionsWithTheirFilesAndSourceLabels) {
    struct Row {
        const char *id;
        const char *asset;
        const char *label;
    };
    const Row rows[] = {
        {"chime", "sounds/sarn_chime.wav", "叮咚（默认）"},
        {"clear_link_s", "sounds/sarn_clear_link_s.wav", "清澈连接 · 短"},
        {"clear_link_m", "sounds/sarn_clear_link_m.wav", "清澈连接 · 中"},
        {"warm_knock_s", "sounds/sarn_warm_knock_s.wav", "温暖敲击 · 短"},
        {"warm_knock_m", "sounds/sarn_warm_knock_m.wav", "温暖敲击 · 中"},
        {"dew_drop_s", "sounds/sarn_dew_drop_s.wav", "露珠 · 短"},
        {"dew_drop_m", "sounds/sarn_dew_drop_m.wav", "露珠 · 中"},
        {"soft_halo_s", "sounds/sarn_soft_halo_s.wav", "柔光 · 短"},
        {"soft_halo_m", "sounds/sarn_soft_halo_m.wav", "柔光 · 中"},
        {"pulse_s", "sounds/sarn_pulse_s.wav", "Sarn 脉冲 · 短"},
        {"pulse_m", "sounds/sarn_pulse_m.wav", "Sarn 脉冲 · 中"},
    };
    // Labels follow the current language, so it is fixed before they are compared with the Chinese
    // texts.
    runTask(L10n::I().setPref("zh"));
    const auto &options = SoundPrefs::options();
    // An assertion that stops the case, because the loop indexes rows by the position in options
    // and would read past the end if options were longer.
    ASSERT_EQ(options.size(), std::size(rows));
    for (std::size_t i = 0; i < options.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(options[i].id, rows[i].id);
        EXPECT_EQ(options[i].asset(), rows[i].asset);
        EXPECT_EQ(options[i].label(), QString::fromUtf8(rows[i].label));
        // Catches a missing or renamed sound file here; at play time the failure would be
        // swallowed.
        EXPECT_TRUE(QFile::exists(kit::Assets::root() + "/assets/" + options[i].asset()));
        EXPECT_EQ(SoundPrefs::byId(rows[i].id).id, rows[i].id);
    }
    EXPECT_EQ(SoundPrefs::byId("nope").id, "chime");
}

TEST_F(SoundTest, LabelsAreTranslated) {
    runTask(L10n::I().init());
    runTask(L10n::I().setPref("en"));
    const QString label = SoundPrefs::byId("dew_drop_s").label();
    runTask(L10n::I().setPref("zh"));
    // Only the absence of the Chinese name is required, so rewording the translation does not
    // break the case.
    EXPECT_NE(label, QString::fromUtf8("露珠 · 短"));
    EXPECT_FALSE(label.contains(QString::fromUtf8("露珠")));
}

TEST_F(SoundTest, InitReadsOnlyKnownIds) {
    struct Case {
        const char *name;
        std::optional<kit::Value> stored;
        bool failReads;
        const char *expected;
    };
    // A stored number and an unreadable store must end like an absent value, with the default. The
    // last row stores a valid id to show that the read failure alone causes the fallback.
    const Case cases[] = {
        {"known", kit::Value("pulse_m"), false, "pulse_m"},
        {"unknown", kit::Value("siren"), false, "chime"},
        {"other kind", kit::Value(3), false, "chime"},
        {"absent", std::nullopt, false, "chime"},
        {"store fails", kit::Value("pulse_m"), true, "chime"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a new instance, "pulse_m" from the first row could still be current when a later
        // row expects "chime".
        sarn::Services::I().drop<sarn::SoundPrefs>();
        prefs.values.clear();
        if (c.stored) prefs.seed("msg_sound", *c.stored);
        prefs.failReads = c.failReads;
        int notified = 0;
        SoundPrefs::I().addListener([&] { ++notified; });
        runTask(SoundPrefs::I().init());
        EXPECT_EQ(SoundPrefs::I().current().id, c.expected);
        EXPECT_EQ(notified, 0);
    }
}

TEST_F(SoundTest, SetIgnoresUnknownAndUnchangedIds) {
    int notified = 0;
    SoundPrefs::I().addListener([&] { ++notified; });
    runTask(SoundPrefs::I().set("siren"));
    // "chime" is already current by default, so setting it must neither notify nor write.
    runTask(SoundPrefs::I().set("chime"));
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(prefs.writes.empty());

    // A failed write costs only the persistence: the choice still takes effect and listeners are
    // told. The next set is saved normally.
    prefs.failWrites = true;
    runTask(SoundPrefs::I().set("dew_drop_m"));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(SoundPrefs::I().currentId(), "dew_drop_m") << "holds for this run";
    prefs.failWrites = false;
    runTask(SoundPrefs::I().set("soft_halo_s"));
    EXPECT_EQ(prefs.values.at("msg_sound"), "soft_halo_s");
}

TEST_F(SoundTest, ChimePlaysAtMostOncePerOneAndAHalfSeconds) {
    runTask(SoundPrefs::I().set("pulse_s"));
    runTask(Chime::play());
    // The calls at 400 ms and 900 ms are dropped and must not restart the gap. 900 + 599 gives
    // 1499 ms, still silent, and one more millisecond reaches 1500. Had a dropped call moved the
    // start, the play at 1500 ms would be lost too.
    clock.advance(400);
    runTask(Chime::play());
    clock.advance(500);
    runTask(Chime::play());
    EXPECT_EQ(playedAssets(), std::vector<QString>{"sounds/sarn_pulse_s.wav"});

    clock.advance(599);
    runTask(Chime::play());
    EXPECT_EQ(playedAssets().size(), 1u) << "1499 ms after the first";
    clock.advance(1);
    runTask(Chime::play());
    EXPECT_EQ(playedAssets().size(), 2u) << "1500 ms after the first";

    ASSERT_EQ(players.made().size(), 1u) << "one player for the process";
    EXPECT_EQ(players.made()[0]->playerId(), "sarn_chime");
    EXPECT_EQ(players.log().played[0].source.kind, platform::AudioSource::Kind::asset);
}

TEST_F(SoundTest, ChimeIsNotFooledByWallClockJumps) {
    runTask(Chime::play());
    // Sets the wall clock back by one hour. A gap measured with it would come out negative and
    // keep the chime silent long after the 1500 ms have passed.
    clock.setWallTime(clock.now() - 3'600'000);
    clock.advance(1500);
    runTask(Chime::play());
    EXPECT_EQ(playedAssets().size(), 2u);
}

TEST_F(SoundTest, PreviewPlaysAtOnceAndLeavesTheGapAlone) {
    runTask(Chime::play());
    runTask(Chime::preview("warm_knock_m"));
    // An unknown id previews the default sound, which is why the chime's file is listed a second
    // time.
    runTask(Chime::preview("siren"));
    EXPECT_EQ(playedAssets(),
              (std::vector<QString>{"sounds/sarn_chime.wav", "sounds/sarn_warm_knock_m.wav",
                                    "sounds/sarn_chime.wav"}));
    clock.advance(1500);
    runTask(Chime::play());
    EXPECT_EQ(playedAssets().size(), 4u) << "previews did not move the gap";
}

TEST_F(SoundTest, EachPlayStopsTheSoundBeforeAndConfiguresOnce) {
    runTask(Chime::preview("chime"));
    runTask(Chime::preview("pulse_m"));
    // Configuration comes once, ahead of the first play. The stop precedes the first play as well,
    // when nothing is sounding yet.
    EXPECT_EQ(
        players.log().calls,
        (std::vector<QString>{"sarn_chime: configure", "sarn_chime: stop",
                              "sarn_chime: play asset:sounds/sarn_chime.wav", "sarn_chime: stop",
                              "sarn_chime: play asset:sounds/sarn_pulse_m.wav"}));
    ASSERT_EQ(players.log().configured.size(), 1u);
    const platform::AudioSettings s = players.log().configured[0];
    EXPECT_TRUE(s.mixWithOthers);
    EXPECT_FALSE(s.respectSilence);
    EXPECT_FALSE(s.stayAwake);
    EXPECT_TRUE(s.keepLoaded);
}

TEST_F(SoundTest, FailuresAreSwallowedAndConfigurationIsRetried) {
    players.log().failConfigure = "no audio device";
    EXPECT_NO_THROW(runTask(Chime::preview("chime")));
    EXPECT_TRUE(players.log().played.empty());

    players.log().failConfigure.clear();
    // This second attempt gets through configuration and then fails to play, so the two failures
    // are handled separately: the player stays configured although no sound came out.
    players.log().failPlay = "Unable to load asset: sounds/sarn_chime.wav";
    EXPECT_NO_THROW(runTask(Chime::preview("chime")));
    EXPECT_EQ(players.log().configured.size(), 1u) << "configured on the second try";

    players.log().failPlay.clear();
    runTask(Chime::preview("chime"));
    ASSERT_EQ(players.made().size(), 1u);
    // This error arrives after play has returned, so no awaiting caller is there to catch it.
    EXPECT_NO_THROW(players.made()[0]->failPlayback("decoder error"));
    EXPECT_EQ(playedAssets().size(), 1u);
}

} // namespace
} // namespace sarn
