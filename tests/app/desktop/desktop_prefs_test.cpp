#include "app/desktop/desktop_location_page.h"
#include "app/desktop/desktop_prefs.h"
#include "app/services.h"
#include "kit/ui/navigator.h"
#include "testing/fake_clock.h"
#include "testing/fake_prefs.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>

namespace {

using sarn::DesktopPrefs;
using sarn::NotifyPreview;
using sarn::SendKey;

class DesktopPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs.install();
        sarn::Services::I().dropAll();
    }
    void TearDown() override { sarn::Services::I().dropAll(); }
    testing_support::FakePrefs prefs;
};

TEST_F(DesktopPrefsTest, AFreshProfileReadsTheDefaults) {
    prefs.seed("d.other", true);
    testing_support::runTask(DesktopPrefs::I().init());
    const DesktopPrefs &p = DesktopPrefs::I();
    EXPECT_TRUE(p.notifyEnabled);
    EXPECT_EQ(p.preview, NotifyPreview::full);
    EXPECT_TRUE(p.notifySound);
    EXPECT_TRUE(p.keepRunning);
    EXPECT_EQ(p.sendKey, SendKey::enter);
    EXPECT_FALSE(p.asked);
    EXPECT_FALSE(p.seenIntro);
    EXPECT_TRUE(p.updateCheck);
}

TEST_F(DesktopPrefsTest, StoredValuesAreReadWithIndexesClampedAndNoNotification) {
    const struct {
        std::int64_t preview, sendKey;
        NotifyPreview readPreview;
        SendKey readSendKey;
    } cases[] = {{0, 0, NotifyPreview::full, SendKey::enter},
                 {1, 1, NotifyPreview::sender, SendKey::modEnter},
                 {2, 2, NotifyPreview::hidden, SendKey::modEnter},
                 {5, 7, NotifyPreview::hidden, SendKey::modEnter},
                 {-3, -1, NotifyPreview::full, SendKey::enter}};
    for (const auto &c : cases) {
        prefs.values.clear();
        prefs.seed(DesktopPrefs::kPreview, c.preview);
        prefs.seed(DesktopPrefs::kSendKey, c.sendKey);
        prefs.seed(DesktopPrefs::kNotify, false);
        prefs.seed(DesktopPrefs::kSound, false);
        prefs.seed(DesktopPrefs::kKeep, false);
        prefs.seed(DesktopPrefs::kAsked, true);
        prefs.seed(DesktopPrefs::kIntro, true);
        prefs.seed(DesktopPrefs::kUpdateCheck, false);
        sarn::Services::I().drop<DesktopPrefs>();
        int notes = 0;
        DesktopPrefs::I().addListener([&] { ++notes; });
        testing_support::runTask(DesktopPrefs::I().init());
        const DesktopPrefs &p = DesktopPrefs::I();
        SCOPED_TRACE(testing::Message() << c.preview << " " << c.sendKey);
        EXPECT_EQ(p.preview, c.readPreview);
        EXPECT_EQ(p.sendKey, c.readSendKey);
        EXPECT_FALSE(p.notifyEnabled);
        EXPECT_FALSE(p.notifySound);
        EXPECT_FALSE(p.keepRunning);
        EXPECT_TRUE(p.asked);
        EXPECT_TRUE(p.seenIntro);
        EXPECT_FALSE(p.updateCheck);
        EXPECT_EQ(notes, 0);
    }
}

TEST_F(DesktopPrefsTest, EachSetterChangesStoresItsOwnKeyAndNotifies) {
    testing_support::runTask(DesktopPrefs::I().init());
    auto &p = DesktopPrefs::I();
    int notes = 0;
    p.addListener([&] { ++notes; });
    const struct {
        std::function<kit::Task<>()> set;
        const char *key;
        kit::Value stored;
        std::function<bool()> inMemory;
    } cases[] = {
        {[&] { return p.setNotifyEnabled(false); }, "d.notify", false,
         [&] { return !p.notifyEnabled; }},
        {[&] { return p.setPreview(NotifyPreview::sender); }, "d.preview", 1,
         [&] { return p.preview == NotifyPreview::sender; }},
        {[&] { return p.setNotifySound(false); }, "d.sound", false, [&] { return !p.notifySound; }},
        {[&] { return p.setKeepRunning(false); }, "d.keep", false, [&] { return !p.keepRunning; }},
        {[&] { return p.setSendKey(SendKey::modEnter); }, "d.sendkey", 1,
         [&] { return p.sendKey == SendKey::modEnter; }},
        {[&] { return p.setUpdateCheck(false); }, "d.upd", false, [&] { return !p.updateCheck; }},
        {[&] { return p.setAsked(); }, "d.asked", true, [&] { return p.asked; }},
        {[&] { return p.setSeenIntro(); }, "d.intro", true, [&] { return p.seenIntro; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        prefs.writes.clear();
        const int before = notes;
        testing_support::runTask(c.set());
        EXPECT_TRUE(c.inMemory());
        EXPECT_EQ(notes, before + 1);
        ASSERT_TRUE(testing_support::runLoopUntil([&] { return !prefs.writes.empty(); }));
        ASSERT_EQ(prefs.writes.size(), 1u);
        EXPECT_EQ(prefs.writes[0].first, c.key);
        EXPECT_EQ(prefs.writes[0].second, c.stored);
    }
}

TEST_F(DesktopPrefsTest, AFailedWriteKeepsTheValueInMemory) {
    testing_support::runTask(DesktopPrefs::I().init());
    prefs.failWrites = true;
    testing_support::runTask(DesktopPrefs::I().setKeepRunning(false));
    testing_support::runLoopUntil([&] { return !prefs.writes.empty(); });
    EXPECT_FALSE(DesktopPrefs::I().keepRunning);
    EXPECT_EQ(prefs.values.count(DesktopPrefs::kKeep), 0u);
}

TEST_F(DesktopPrefsTest, ASetterBeforeLoadingNotifiesButStoresNothing) {
    int notes = 0;
    DesktopPrefs::I().addListener([&] { ++notes; });
    testing_support::runTask(DesktopPrefs::I().setSendKey(SendKey::modEnter));
    EXPECT_EQ(notes, 1);
    EXPECT_TRUE(prefs.writes.empty());
    prefs.seed(DesktopPrefs::kSendKey, 0);
    testing_support::runTask(DesktopPrefs::I().init());
    EXPECT_EQ(DesktopPrefs::I().sendKey, SendKey::enter) << "loading replaces it";
    testing_support::runTask(DesktopPrefs::I().setSendKey(SendKey::modEnter));
    testing_support::runLoopUntil([&] { return !prefs.writes.empty(); });
    ASSERT_EQ(prefs.writes.size(), 1u);
    EXPECT_EQ(prefs.writes[0].first, DesktopPrefs::kSendKey);
    EXPECT_EQ(prefs.writes[0].second, kit::Value(1));
}

TEST(DesktopLocationPageTest, SendsTypedCoordinatesOrSaysWhatIsWrong) {
    testing_support::FakeClock clock;
    kit::Navigator nav;
    nav.resize(480, 600);
    nav.show();
    // The first route never pops.
    kit::launch(nav.push(new QWidget));
    struct Case {
        const char *coords, *label;
        std::optional<double> lat, lng;
        const char *sentLabel;
    };
    const Case cases[] = {
        {"13.7563, 100.5018", "  Bangkok ", 13.7563, 100.5018, "Bangkok"},
        {"-33.9,151.2", "", -33.9, 151.2, "-33.90000, 151.20000"},
        {"95, 10", "x", std::nullopt, std::nullopt, ""},
        {"here", "x", std::nullopt, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.coords);
        auto *page = new sarn::DesktopLocationPage();
        auto pushed = nav.push(page);
        QApplication::processEvents();
        page->coordsField()->setText(c.coords);
        page->labelField()->setText(c.label);
        page->sendButton()->click();
        if (!c.lat) {
            EXPECT_FALSE(page->errorLabel()->isHidden());
            EXPECT_EQ(page->errorLabel()->text(), "请输入「纬度,经度」，例如 13.7563, 100.5018");
            nav.pop();
            continue;
        }
        const kit::Value got = testing_support::runTask(std::move(pushed));
        const auto place = sarn::PickedLocation::fromValue(got);
        ASSERT_TRUE(place.has_value());
        EXPECT_DOUBLE_EQ(place->latitude, *c.lat);
        EXPECT_DOUBLE_EQ(place->longitude, *c.lng);
        EXPECT_EQ(place->label, c.sentLabel);
    }
}

} // namespace
