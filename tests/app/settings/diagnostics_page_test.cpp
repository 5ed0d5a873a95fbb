/*
 * Runs the diagnostics page against loopback servers and a gateway name that does not resolve,
 * then compares the screen, the copied report and the event log with each other. A run adds its
 * steps to the page one by one and writes them to the log, which outlives the page and is shared
 * with other tests. A test therefore records a mark before a run and looks only at what follows
 * it.
 */
#include "app/session/auth_diag.h"
#include "app/settings/diagnostics_page.h"
#include "app/ui/link_text.h"
#include "platform/net_probe.h"
#include "tests/app/settings/settings_fixture.h"

#include <QClipboard>
#include <QFontInfo>
#include <QtMath>
#include <QSysInfo>

namespace settings_test {
namespace {

class DiagnosticsPageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        // Only the gateway has a name to look up and fail on; the three other services are
        // loopback servers, so a run has passing and failing steps side by side.
        e.imApi = imRest.baseUrl();
        e.translatorApi = side.baseUrl();
        e.chatApi = chat.baseUrl();
        e.imWs = "wss://im-ws.sarn.test/ws";
        e.baseDomain = "sarn.test";
        sarn::Config::setEndpointsForTest(e);
        // The gateway's name does not resolve.
        platform::NetProbe::setHostsForTest({{"im-ws.sarn.test", {}}});
        side.on("GET", "/healthz", ScriptedReply::text(200, "ok"));
    }
    void TearDown() override {
        // The host table is global and would otherwise stay in force for later tests.
        platform::NetProbe::setHostsForTest({});
        SettingsTest::TearDown();
    }

    sarn::DiagnosticsPage *open() { return show(new sarn::DiagnosticsPage()); }
    QPushButton *runButton() const { return child<QPushButton>("DiagnosticsRun"); }
    QPushButton *copyButton() const { return child<QPushButton>("DiagnosticsCopy"); }
    QStringList shown() const {
        return child<sarn::LinkText>("DiagnosticsText")->plainText().split('\n');
    }
    // The `n` newest events of the log, newest first.
    static QStringList newest(int n) {
        QStringList out;
        const auto &events = sarn::AuthDiag::I().events();
        // Walks the log backwards and stops after `n` lines, or earlier when the log is shorter.
        for (auto it = events.rbegin(); it != events.rend() && out.size() < n; ++it)
            out << it->line();
        return out;
    }
    // Marks the log before a run. The log keeps its newest 120 events and the program's tests
    // share it, so a run's events are found after the mark, not at a remembered index.
    static void mark() { sarn::AuthDiag::I().record("test.mark", "ok"); }
    static std::size_t afterMark() {
        const auto &events = sarn::AuthDiag::I().events();
        // Searches from the end, so the latest mark counts. The result is the index just behind
        // it: with the mark at 107 and twelve events after it, that is 108. Without a mark it is
        // the log's size, which leaves nothing to count.
        for (std::size_t i = events.size(); i > 0; --i)
            if (events[i - 1].p == "test.mark") return i;
        return events.size();
    }
    std::size_t probeEvents() const {
        const std::size_t from = afterMark();
        std::size_t n = 0;
        const auto &events = sarn::AuthDiag::I().events();
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i].p.startsWith("probe.")) ++n;
        return n;
    }
};

TEST_F(DiagnosticsPageTest, BeforeARunTheTextHoldsTheTwentyNewestEventsAndTheReportAllOfThem) {
    // Five more than the page shows, so the oldest lines have to drop off the screen while the
    // report still carries them.
    for (int i = 0; i < 25; ++i)
        sarn::AuthDiag::I().record(QStringLiteral("test.e%1").arg(i), "ok");
    // Holds back the version until release(), so the page can be checked while it is unknown.
    version.held = true;
    auto *page = open();
    EXPECT_EQ(runButton()->text(), "开始检测");
    EXPECT_EQ(copyButton()->text(), "复制诊断信息");
    EXPECT_EQ(shown(), newest(20));
    EXPECT_TRUE(shown()[0].contains(" test.e24 ok")) << shown()[0].toStdString();
    EXPECT_EQ(page->version(), "?");
    shot("diagnostics");

    // Before the version is known, the report carries "?".
    tap(copyButton());
    const QString os = QSysInfo::productType() + " " + QSysInfo::productVersion().split(' ')[0];
    EXPECT_TRUE(
        QGuiApplication::clipboard()->text().startsWith("Sarn Me 连接诊断\napp ? · " + os + "\n"));
    EXPECT_EQ(copyButton()->text(), "已复制");

    version.release();
    FakeClock::flush();
    EXPECT_EQ(page->version(), "2.3.1 (45)");
    tap(copyButton());
    const QStringList report = QGuiApplication::clipboard()->text().split('\n');
    EXPECT_EQ(report[0], "Sarn Me 连接诊断");
    EXPECT_EQ(report[1], "app 2.3.1 (45) · " + os);
    EXPECT_TRUE(report[2].startsWith("生成于 ") && report[2].endsWith("Z"));
    // Every kept event, oldest first, then the closing line break.
    const auto &events = sarn::AuthDiag::I().events();
    // Three head lines, the events, and one empty piece that split() leaves after the closing line
    // break: 25 events make 29 pieces.
    ASSERT_EQ(report.size(), qsizetype(3 + events.size() + 1));
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(report[qsizetype(3 + i)], events[i].line());
}

// Small monospaced type whose lines are 1.5 times its size apart.
TEST_F(DiagnosticsPageTest, TheTextIsSmallMonospacedWithLinesOneAndAHalfApart) {
    for (int i = 0; i < 5; ++i)
        sarn::AuthDiag::I().record(QStringLiteral("test.e%1").arg(i), "ok");
    open();
    auto *text = child<QWidget>("DiagnosticsText");
    const int px = QFontInfo(text->font()).pixelSize();
    EXPECT_LE(px, 13);
    EXPECT_TRUE(QFontInfo(text->font()).fixedPitch());
    const int lines = int(shown().size());
    ASSERT_GE(lines, 5);
    // Nothing wraps at width 4000. Five lines at 13 pixels make 97.5, so 98; at 12 pixels they
    // make exactly 90, and the subtraction keeps that from becoming 91.
    EXPECT_EQ(text->heightForWidth(4000), qCeil(lines * px * 1.5 - 1e-3));
}

TEST_F(DiagnosticsPageTest, ARunShowsItsStepsAsTheyEndThenLogsThem) {
    open();
    // Puts the copy button into its "copied" state, so the start of the run can be seen to reset
    // it.
    tap(copyButton());
    ASSERT_EQ(copyButton()->text(), "已复制");
    mark();

    // Clicked without letting the loop run: the loopback steps would all end at once.
    QTest::mouseClick(runButton(), Qt::LeftButton);
    EXPECT_EQ(runButton()->text(), "检测中…");
    EXPECT_FALSE(runButton()->isEnabled());
    EXPECT_EQ(copyButton()->text(), "复制诊断信息");
    auto *page = qobject_cast<sarn::DiagnosticsPage *>(nav->top());
    ASSERT_TRUE(waitFor([&] { return !page->running(); }, 30'000));
    EXPECT_EQ(runButton()->text(), "开始检测");
    EXPECT_TRUE(runButton()->isEnabled());
    shot("diagnostics_after_run");

    const auto &steps = page->steps();
    ASSERT_EQ(steps.size(), 12u);
    const QStringList lines = shown();
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(lines[qsizetype(i)], steps[i].line());
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines.mid(13), newest(20));
    EXPECT_EQ(probeEvents(), 12u);

    // A failing step shows its category on the screen and in the log.
    EXPECT_TRUE(lines[1].startsWith("dns:ws fail dns")) << lines[1].toStdString();
    EXPECT_TRUE(lines[5].startsWith("tls:ws fail dns")) << lines[5].toStdString();
    EXPECT_TRUE(lines[4].startsWith("tls:api ok plain")) << lines[4].toStdString();
    const auto &events = sarn::AuthDiag::I().events();
    // afterMark() is the index of the first step's event, so one further is the second step, the
    // gateway's name lookup.
    const sarn::AuthEvent &dns = events[afterMark() + 1];
    EXPECT_EQ(dns.p, "probe.dns:ws");
    EXPECT_EQ(dns.r, "fail");
    EXPECT_EQ(dns.c, std::optional<QString>("dns"));
    EXPECT_FALSE(dns.n);
    EXPECT_EQ(dns.ms, steps[1].ms);
    // The newest event line is the run's last step.
    EXPECT_TRUE(lines[13].contains(" probe." + steps.back().name + " ")) << lines[13].toStdString();

    // A second run starts with no step lines.
    QTest::mouseClick(runButton(), Qt::LeftButton);
    EXPECT_LT(page->steps().size(), 12u);
    ASSERT_TRUE(waitFor([&] { return !page->running(); }, 30'000));
    EXPECT_EQ(page->steps().size(), 12u);
}

TEST_F(DiagnosticsPageTest, ARunGoesOnIntoTheLogWhenTheScreenCloses) {
    // Gives the navigator a page to return to when the diagnostics page is popped.
    kit::launch(nav->push(new QWidget()), "below");
    auto *page = new sarn::DiagnosticsPage();
    kit::launch(nav->push(page), "diagnostics");
    window.show();
    FakeClock::flush();
    mark();
    tap(page->findChild<QPushButton *>("DiagnosticsRun"));
    // Closes the page while the run is going on. From here the test reads only the log and no
    // longer touches `page`.
    nav->pop();
    FakeClock::flush();
    ASSERT_TRUE(waitFor([&] { return probeEvents() == 12; }, 30'000));
}

} // namespace
} // namespace settings_test
