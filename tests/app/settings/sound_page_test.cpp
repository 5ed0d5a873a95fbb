/*
 * Checks that tapping a sound row plays the sound, and that the check mark and the stored
 * preference change only for a new choice. Three helpers read the page, the preference writes and
 * the players' log, so each effect of a tap is seen separately.
 */
#include "app/settings/sound_page.h"
#include "app/stores/sound_prefs.h"
#include "tests/app/settings/settings_fixture.h"

namespace settings_test {
namespace {

class SoundPageTest : public SettingsTest {
protected:
    // Returns a list rather than one name, so two rows checked at once would show up as a failure.
    std::vector<QString> checked(QWidget *page) const {
        std::vector<QString> out;
        for (const QString &name : shownRows(page))
            if (page->findChild<QWidget *>(name)->property("chosen").toBool()) out.push_back(name);
        return out;
    }
    // Counts writes to the sound key, so storing the same sound again is noticed.
    std::size_t soundWrites() const {
        std::size_t n = 0;
        for (const auto &[key, v] : prefs.writes)
            if (key == sarn::SoundPrefs::kKey) ++n;
        return n;
    }
    std::vector<QString> played() const {
        std::vector<QString> out;
        for (const auto &p : players.log().played)
            out.push_back(p.source.value);
        return out;
    }
};

TEST_F(SoundPageTest, ATapPlaysTheSoundAndMovesTheCheckOnlyToANewOne) {
    auto *page = show(new sarn::SoundPage());
    // Built from options(), so the expected rows keep the order of that list.
    std::vector<QString> rows;
    for (const auto &o : sarn::SoundPrefs::options())
        rows.push_back("SoundRow_" + o.id);
    EXPECT_EQ(shownRows(page), rows);
    EXPECT_EQ(child<QLabel>("SoundRow_chimeLabel")->text(), "叮咚（默认）");
    EXPECT_EQ(child<QLabel>("SoundRow_pulse_mLabel")->text(), "Sarn 脉冲 · 中");
    EXPECT_EQ(checked(page), std::vector<QString>{"SoundRow_chime"});
    EXPECT_TRUE(child<QLabel>("SoundNote")->text().startsWith("点一下试听并选中。"));
    shot("sound_page");

    tap("SoundRow_dew_drop_s");
    ASSERT_TRUE(waitFor([&] { return soundWrites() == 1; }));
    EXPECT_EQ(sarn::SoundPrefs::I().currentId(), "dew_drop_s");
    EXPECT_EQ(checked(page), std::vector<QString>{"SoundRow_dew_drop_s"});
    ASSERT_EQ(played().size(), 1u);
    EXPECT_TRUE(played()[0].endsWith("sarn_dew_drop_s.wav")) << played()[0].toStdString();

    // The chosen one only plays again.
    tap("SoundRow_dew_drop_s");
    // Runs the full 200 ms, giving a mistaken second write time to appear.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(soundWrites(), 1u);
    ASSERT_EQ(played().size(), 2u);
    EXPECT_EQ(played()[1], played()[0]);
    EXPECT_EQ(checked(page), std::vector<QString>{"SoundRow_dew_drop_s"});
}

} // namespace
} // namespace settings_test
