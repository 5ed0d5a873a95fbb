/*
 * Drives VoicePlayer through toggle() and stop() and watches two outputs: the sources that reach
 * the fake audio players and the `playing` value that holds the current message's id. SetUp makes
 * h.test the service's domain and marks message "a" as sent from this device, so a test can choose
 * between local file and address by id, path and URL alone. The configuration, the user id and the
 * player live in shared services, so TearDown puts them back.
 */
#include "app/services.h"
#include "app/media/voice_player.h"

#include "media_fixtures.h"
#include "testing/fake_audio_player.h"
#include "testing/run_task.h"

#include <QFile>
#include <QTemporaryDir>

using namespace sarn;
using testing_support::FakeAudioPlayers;
using testing_support::runTask;

namespace {

class VoicePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The next use of VoicePlayer::I() then starts without a message playing. The fixture's
        // members, `players` among them, already exist when SetUp runs and outlive TearDown.
        sarn::Services::I().drop<sarn::VoicePlayer>();
        ImService::I().userID = QStringLiteral("me");
        // Voice is streamed from the service's hosts only: h.test is the service here.
        Config::Endpoints e = Config::builtIn();
        // The built-in endpoints are taken as a base and only the domain is replaced.
        e.baseDomain = QStringLiteral("h.test");
        Config::setEndpointsForTest(e);
        sarn::Services::I().drop<sarn::SentFiles>();
        local = dir.filePath("v.m4a");
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("voice");
        f.close();
        // This device recorded and sent "a" with the local file.
        media_test::markSentHere(prefs, voice("a", "me", local.toStdString(), ""));
        // Message "a" is also marked with a share path and with a path that does not exist. The
        // cases that use them are then turned down for the path itself, not for want of a sent
        // mark.
        media_test::markSentHere(prefs, voice("a", "me", "//server/share/v.m4a", ""));
        media_test::markSentHere(prefs, voice("a", "me", "/nowhere/v.m4a", ""));
    }
    void TearDown() override {
        Config::resetForTest();
        sarn::Services::I().drop<sarn::VoicePlayer>();
        ImService::I().userID.reset();
        sarn::Services::I().drop<sarn::SentFiles>();
    }

    // Builds a message with just the fields these tests vary; an empty string stands for no path
    // or no address.
    static chatcore::Message voice(std::optional<std::string> id, std::string sender,
                                   std::string path, std::string url) {
        chatcore::Message m;
        m.clientMsgID = std::move(id);
        m.contentType = 103;
        m.sendID = std::move(sender);
        m.soundElem = chatcore::SoundElem{};
        m.soundElem->soundPath = std::move(path);
        m.soundElem->sourceUrl = std::move(url);
        return m;
    }
    std::optional<QString> playing() const { return VoicePlayer::I().playing.value(); }
    // Lists the sources in the order they were played, as text with a "file:" or "url:" prefix.
    std::vector<QString> played() {
        std::vector<QString> out;
        for (const auto &p : players.log().played)
            out.push_back(p.source.describe());
        return out;
    }

    FakeAudioPlayers players;
    testing_support::FakePrefs prefs;
    QTemporaryDir dir;
    QString local;
};

TEST_F(VoicePlayerTest, ChoosesTheSourceSafely) {
    struct Case {
        const char *label;
        chatcore::Message message;
        std::optional<QString> played; // none: nothing happens
    };
    const std::string path = local.toStdString();
    const Case cases[] = {
        {"own local file", voice("a", "me", path, "https://h.test/v.m4a"), "file:" + local},
        {"another message's local path", voice("b", "me", path, "https://h.test/v.m4a"),
         QString("url:https://h.test/v.m4a")},
        {"network share", voice("a", "me", "//server/share/v.m4a", "https://h.test/v.m4a"),
         QString("url:https://h.test/v.m4a")},
        {"missing file, address", voice("a", "me", "/nowhere/v.m4a", "https://h.test/v.m4a"),
         QString("url:https://h.test/v.m4a")},
        {"neither file nor address", voice("a", "me", "", ""), std::nullopt},
        {"file address", voice("a", "peer", "", "file:///etc/passwd"), std::nullopt},
        {"custom scheme", voice("a", "peer", "", "sarn://v"), std::nullopt},
        {"another host", voice("a", "peer", "", "https://elsewhere.test/v.m4a"), std::nullopt},
        {"a host in the viewer's network", voice("a", "peer", "", "http://192.168.1.1/v.m4a"),
         std::nullopt},
        {"plain http elsewhere", voice("a", "peer", "", "http://elsewhere.test/v.m4a"),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Many rows share the id "a". With the player of the row before, toggling "a" again would
        // stop it instead of choosing a source.
        sarn::Services::I().drop<sarn::VoicePlayer>();
        players.log().played.clear();
        runTask(VoicePlayer::I().toggle(c.message));
        EXPECT_EQ(played(), c.played ? std::vector<QString>{*c.played} : std::vector<QString>{});
        const QString id = QString::fromStdString(c.message.clientMsgID.value_or(""));
        // A refused source must leave no id behind, or the message would show as playing with no
        // sound.
        EXPECT_EQ(playing(), c.played ? std::optional<QString>(id) : std::nullopt);
    }
}

TEST_F(VoicePlayerTest, OwnServerAddressIsUpgradedToHttps) {
    media_test::useLoopbackDomain();
    runTask(VoicePlayer::I().toggle(voice("a", "peer", "", "http://127.0.0.1/v.m4a")));
    Config::resetForTest();
    EXPECT_EQ(played(), std::vector<QString>{"url:https://127.0.0.1/v.m4a"});
}

TEST_F(VoicePlayerTest, TogglingStopsSwitchesAndFollowsThePlayer) {
    auto &player = VoicePlayer::I();
    const auto a = voice("a", "peer", "", "https://h.test/a.m4a");
    const auto b = voice("b", "peer", "", "https://h.test/b.m4a");
    runTask(player.toggle(a));
    EXPECT_EQ(playing(), "a");
    runTask(player.toggle(b));
    EXPECT_EQ(playing(), "b") << "another message switches";
    EXPECT_EQ(played().size(), 2u);
    runTask(player.toggle(b));
    EXPECT_EQ(playing(), std::nullopt) << "the playing one stops";
    // Stopping must not start anything: the count stays at the two plays of "a" and "b".
    EXPECT_EQ(played().size(), 2u);

    runTask(player.toggle(a));
    ASSERT_EQ(players.made().size(), 1u) << "one player for every voice message";
    players.made()[0]->finish();
    EXPECT_EQ(playing(), std::nullopt) << "the end of playback clears it";

    runTask(player.toggle(a));
    // An error in the middle of playback ends in the same state as a normal end, so the next
    // toggle starts again.
    players.made()[0]->failPlayback("decode error");
    EXPECT_EQ(playing(), std::nullopt);

    runTask(player.toggle(a));
    runTask(player.stop());
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_EQ(players.made()[0]->state(), platform::AudioState::stopped);
}

TEST_F(VoicePlayerTest, RefusedPlayClearsPlaying) {
    players.log().failPlay = "no such file";
    int changes = 0;
    // The listener is added before toggle(), so it also counts the moment the id is set ahead of
    // the refused play.
    VoicePlayer::I().playing.addListener([&] { ++changes; });
    runTask(VoicePlayer::I().toggle(voice("a", "peer", "", "https://h.test/a.m4a")));
    EXPECT_EQ(playing(), std::nullopt);
    EXPECT_EQ(changes, 2) << "set, then cleared";
}

} // namespace
