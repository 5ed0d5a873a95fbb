// Portals open only as web addresses; the more tab lists them; the shared-content picker
// chooses a conversation through the forward picker and opens it with the content.
#include "app/forward_target.h"
#include "app/home/home_page.h"
#include "app/home/more_tab.h"
#include "app/media/share_in.h"
#include "app/stores/portals.h"
#include "tests/app/home/home_fixture.h"

namespace home_test {
namespace {

using testing_support::FakeLauncher;

// Each address is judged twice: by what openPortal returns and by how many url requests the
// launcher recorded. A refusal that still launched something, or a success that launched nothing,
// would fail.
TEST(Portals, OnlyWebAddressesWithAHostOpen) {
    struct Case {
        const char *url;
        bool opens;
    };
    const Case cases[] = {
        {"https://wiki.example.com/start", true},
        {"http://intranet.example:8080/a?b=c", true},
        {"HTTPS://Upper.example", true},
        {"ftp://files.example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:a@example.com", false},
        {"wiki.example.com", false},
        {"https://", false},
        {"https:///path-only", false},
        {"", false},
        {"\\\\server\\share", false},
        {"smb://server/share", false},
    };
    FakeLauncher launcher;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        // One launcher serves all rows. Without this the three addresses that open would still be
        // counted in the ftp row, giving 3 where 0 is expected.
        launcher.requests.clear();
        const bool opened = sarn::openPortal({"p", "P", QString::fromUtf8(c.url), ""});
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(launcher.targetsOf(FakeLauncher::Kind::url).size(), c.opens ? 1u : 0u);
    }
}

// The host line has three outcomes: the host, an empty text when the address parses but has none,
// and the address itself when it does not parse. The colour key joins id and name, so two portals
// both called "Wiki" still differ.
TEST(Portals, HostLineAndColourKey) {
    EXPECT_EQ(sarn::portalHost("https://wiki.example.com/x"), "wiki.example.com");
    EXPECT_EQ(sarn::portalHost("no-scheme"), "") << "parses without a host";
    EXPECT_EQ(sarn::portalHost("http://a b"), "http://a b") << "does not parse";
    sarn::_PortalIcon a({"1", "Wiki", "", ""});
    sarn::_PortalIcon b({"2", "Wiki", "", ""});
    EXPECT_EQ(a.colorKey(), "1Wiki");
    EXPECT_NE(a.colorKey(), b.colorKey());
}

class MoreTabTest : public HomeTest {};

TEST_F(MoreTabTest, ListsPortalsAndOpensOnlyWebOnes) {
    auto *tab = show(new sarn::MoreTab());
    // isVisibleTo asks whether the widget would show if the window did, so the check does not
    // depend on the window being on screen.
    EXPECT_TRUE(tab->findChild<QWidget *>("MoreEmpty")->isVisibleTo(&window));
    shot("more_empty");
    sarn::Portals::I().portals = {{"p1", "Wiki", "https://wiki.example.com/start", ""},
                                  {"p2", "Files", "ftp://files.example.com", ""}};
    // Assigning the vector tells nobody, so the listeners are notified by hand and pending work is
    // flushed before the rows are read.
    sarn::Portals::I().notifyListeners();
    FakeClock::flush();
    ASSERT_EQ(tab->rows().size(), 2u);
    EXPECT_EQ(tab->rows()[0]->findChild<QLabel *>("PortalHost")->text(), "wiki.example.com");
    shot("more_portals");
    // The ftp row is clicked first, while the request list is still empty. In the other order the
    // wiki request would already be there and the emptiness check would fail.
    QTest::mouseClick(tab->rows()[1], Qt::LeftButton);
    EXPECT_TRUE(launcher.requests.empty()) << "ftp is ignored";
    QTest::mouseClick(tab->rows()[0], Qt::LeftButton);
    EXPECT_EQ(launcher.targetsOf(FakeLauncher::Kind::url),
              std::vector<QString>{"https://wiki.example.com/start"});
    sarn::Portals::I().portals.clear();
}

class SharePickerTest : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        sarn::installShareScreens();
        // Gives the navigator a bottom page for the picker and the chat to open over; the route
        // count of 2 at the end of the first test includes it.
        show(new QWidget());
        forwardBefore = sarn::screens().forward;
    }
    // The hook goes back before the fixture dies, because the lambda from pickerAnswers holds
    // `this` and would dangle if a later test called it.
    void TearDown() override {
        sarn::screens().forward = forwardBefore;
        sarn::ShareIn::resetForTest();
        HomeTest::TearDown();
    }
    // The forward picker answers `result`; its arguments are kept.
    void pickerAnswers(std::optional<sarn::ForwardResult> result) {
        // The lambda is a coroutine and reads `this` and `result` from its closure, not from its
        // own frame, so the stored hook must stay alive until the returned task has finished.
        sarn::screens().forward =
            [this, result](QWidget *, int count, const std::optional<QString> &title,
                           const std::optional<QString> &subtitle,
                           bool pickOne) -> kit::Task<std::optional<sarn::ForwardResult>> {
            asked = Asked{count, title, subtitle, pickOne};
            co_return result;
        };
    }

    struct Asked {
        int count = 0;
        std::optional<QString> title, subtitle;
        bool pickOne = false;
    };
    // Empty until the picker is called, which tells "never asked" apart from "asked with default
    // arguments".
    std::optional<Asked> asked;
    decltype(sarn::screens().forward) forwardBefore;
};

TEST_F(SharePickerTest, PicksOneTargetWithTheForwardPickerAndOpensItWithTheContent) {
    sarn::ForwardResult chosen;
    chosen.targets.push_back({std::nullopt, QString("g1"), QString("https://f/g1.png"), "Team"});
    // A second target is offered although pickOne is set, to show that the result is cut to the
    // first one instead of relying on the picker.
    chosen.targets.push_back({QString("u2"), std::nullopt, std::nullopt, "Bob"});
    pickerAnswers(chosen);
    auto pick = sarn::ShareIn::screens().pickConversations(nav->top(), "发送到", "2 张图片");
    const auto targets = runTask(std::move(pick));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->count, 1);
    EXPECT_EQ(asked->title, std::optional<QString>("发送到"));
    EXPECT_EQ(asked->subtitle, std::optional<QString>("2 张图片"));
    EXPECT_TRUE(asked->pickOne);
    ASSERT_EQ(targets.size(), 1u) << "the first target only";
    EXPECT_EQ(targets[0].name, "Team");
    EXPECT_EQ(targets[0].groupID, std::optional<QString>("g1"));
    EXPECT_FALSE(targets[0].userID.has_value());

    std::optional<sarn::SharedContent> sent;
    // This chat screen keeps the content it is handed and returns a plain widget, so that the
    // navigator has a page to push.
    sarn::screens().chat = [&](const QString &, const std::optional<QString> &,
                               const std::optional<QString> &groupID,
                               const std::optional<sarn::SharedContent> &share) -> QWidget * {
        EXPECT_EQ(groupID, std::optional<QString>("g1"));
        sent = share;
        return new QWidget();
    };
    sarn::ShareIn::screens().openConversation(nav->top(), targets[0], {QString("hello"), {}});
    FakeClock::flush();
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->text, std::optional<QString>("hello"));
    EXPECT_EQ(nav->routes().size(), 2u);
}

TEST_F(SharePickerTest, NoChoiceOrNoPickerChoosesNothing) {
    struct Case {
        const char *what;
        bool picker;
        std::optional<sarn::ForwardResult> result;
    };
    const Case cases[] = {
        {"closed", true, std::nullopt},
        {"no targets", true, sarn::ForwardResult{}},
        {"no picker", false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.picker)
            pickerAnswers(c.result);
        else
            sarn::screens().forward = nullptr;
        auto pick = sarn::ShareIn::screens().pickConversations(nav->top(), "发送到", "");
        EXPECT_TRUE(runTask(std::move(pick)).empty());
        // A row without a picker leaves `asked` as the row before set it, so the subtitle is
        // looked at only where a picker ran.
        if (c.picker) {
            EXPECT_FALSE(asked->subtitle.has_value()) << "no summary: no subtitle";
        }
    }
}

} // namespace
} // namespace home_test
