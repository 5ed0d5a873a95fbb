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

namespace {

using sarn::DesktopPrefs;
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

TEST_F(DesktopPrefsTest, TheStoredSendKeyIsReadClamped) {
    const struct {
        std::optional<std::int64_t> stored;
        SendKey read;
    } cases[] = {{std::nullopt, SendKey::enter},
                 {0, SendKey::enter},
                 {1, SendKey::modEnter},
                 {2, SendKey::modEnter},
                 {-1, SendKey::enter}};
    for (const auto &c : cases) {
        prefs.values.clear();
        if (c.stored) prefs.seed(DesktopPrefs::kSendKey, *c.stored);
        sarn::Services::I().drop<DesktopPrefs>();
        testing_support::runTask(DesktopPrefs::I().init());
        EXPECT_EQ(DesktopPrefs::I().sendKey, c.read) << c.stored.value_or(99);
    }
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
