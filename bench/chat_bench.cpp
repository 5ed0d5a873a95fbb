// The conversation screen. First: opening a conversation, with the IM core answering at once, to
// its first painted frame, beside the plain JSON decode of the same history page (goal: at most
// three times the decode), and the same over an empty history (what the screen costs before any
// message). Both in the program's theme, into a window already on screen. Then: a list holding
// 5,000 messages that arrived live, scrolled from the newest end to the oldest: main-thread time
// per frame (goal: p95 under 4 ms) and memory per held message.

#include "app/chat/chat_list.h"
#include "app/chat/chat_page.h"
#include "app/config.h"
#include "app/desktop/desktop_binding.h"
#include "app/desktop/imcore_ffi.h"
#include "app/services.h"
#include "app/ui/theme.h"
#include "app/session/im_service.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/binding.h"
#include "testing/fake_imcore_control.h"
#include "testing/fake_prefs.h"
#include "testing/fake_secure_store.h"

#include "bench/ratio_reporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr int kPage = 40;
constexpr int kLive = 5'000;
constexpr int kScrollStep = 120; // px, one wheel turn of three lines
constexpr int kWheelTurn = 120;  // angle delta of one wheel notch

// CPU time of the calling thread: what the main thread spends, without the waits of a busy
// machine.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

kit::Value messageJson(int i, const std::string &from) {
    return {
        {"clientMsgID", "c" + std::to_string(i)},
        {"serverMsgID", "s" + std::to_string(i)},
        {"createTime", 1'765'000'000'000LL + i * 1000},
        {"sendTime", 1'765'000'000'000LL + i * 1000},
        {"sessionType", 1},
        {"sendID", from},
        {"recvID", from == "me" ? "peer" : "me"},
        {"msgFrom", 100},
        {"contentType", 101},
        {"senderNickname", from == "me" ? "Me" : "Peer"},
        {"status", 2},
        {"textElem",
         {{"content", "message number " + std::to_string(i) +
                          (i % 4 == 0 ? std::string(" with a longer text that wraps onto a second "
                                                    "line in the bubble of the conversation")
                                      : std::string())}}},
    };
}

// The history page as the IM core library answers it: JSON text inside a JSON string.
const std::string &pageAnswer() {
    static const std::string text = [] {
        kit::Value list = kit::Value::array();
        for (int i = 0; i < kPage; ++i)
            list.push_back(messageJson(i, i % 3 == 0 ? "me" : "peer"));
        return kit::Value(kit::Value{{"messageList", list}, {"isEnd", true}}.dump()).dump();
    }();
    return text;
}

const std::string &emptyAnswer() {
    static const std::string text =
        kit::Value(kit::Value{{"messageList", kit::Value::array()}, {"isEnd", true}}.dump()).dump();
    return text;
}

struct Core {
    QTemporaryDir dir;
    std::optional<testing_support::FakeImCore> fake;
    testing_support::FakePrefs prefs;
    testing_support::FakeSecureStore store;

    Core() {
        const QString lib = dir.filePath("libsarn_imcore_bench.so");
        QFile::copy(SARN_FAKE_IMCORE, lib);
        setenv("SARN_IMCORE_LIB", lib.toUtf8().constData(), 1);
        sarn::ImCoreBridge::resetForTest();
        kit::Binding::resetForTest();
        sarn::SarnDesktopBinding::ensureInitialized();
        chatcore::ChatCore::resetForTest();
        fake.emplace(lib.toStdString());
        prefs.install();
        store.install();
        // Nothing leaves the machine: the side server is a closed loopback port.
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        e.imApi = e.translatorApi = e.chatApi = QStringLiteral("http://127.0.0.1:9");
        sarn::Config::setEndpointsForTest(e);
        script();
        auto &svc = sarn::ImService::I();
        svc.userID = QStringLiteral("me");
        svc.connState = sarn::ConnState::connected;
    }
    void script(const std::string &history = pageAnswer()) {
        using M = testing_support::FakeImCore;
        fake->reset();
        fake->script("getConversationIDBySessionType", M::sync, 0, R"("si_me_peer")");
        fake->script("getBlacklist", M::sync, 0, R"("[]")");
        fake->script("getAdvancedHistoryMessageList", M::sync, 0, history);
        fake->script("markConversationMessageAsRead", M::sync, 0, "null");
        fake->script("getAllConversationList", M::sync, 0, R"("[]")");
        fake->script("getTotalUnreadMsgCount", M::sync, 0, "0");
        fake->script("setAppBadge", M::sync, 0, "null");
    }
};

Core &core() {
    static Core c;
    return c;
}

void BM_PlainDecode(benchmark::State &state) {
    const std::string &answer = pageAnswer();
    for (auto _ : state) {
        const kit::Value outer = kit::Value::parse(answer);
        const kit::Value page = kit::Value::parse(outer.get<std::string>());
        std::vector<chatcore::Message> list;
        for (const auto &m : page["messageList"])
            list.push_back(chatcore::Message::fromJson(m));
        benchmark::DoNotOptimize(list);
    }
}

// The program's window, shown once: opening a conversation puts the screen into a window that
// is already on screen, as the shell's navigator does.
QWidget &window() {
    static QWidget *w = [] {
        auto *host = new QWidget;
        host->resize(480, 720);
        host->show();
        QCoreApplication::processEvents();
        return host;
    }();
    return *w;
}

// Sees the screen's first paint once its history is in: the frame that shows the conversation.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(sarn::ChatPage &page) : _page(page) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstFrame() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool painted() const { return _painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && _page.historyLoaded() && watched->isWidgetType() &&
            (watched == &_page || _page.isAncestorOf(static_cast<QWidget *>(watched))))
            _painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    sarn::ChatPage &_page;
    bool _painted = false;
};

// Opens the conversation whose history page is `answer`, to the end of its first frame.
void openToFirstFrame(benchmark::State &state, const std::string &answer, std::size_t shown) {
    core();
    QWidget &host = window();
    for (auto _ : state) {
        state.PauseTiming();
        core().script(answer);
        state.ResumeTiming();
        auto *page = new sarn::ChatPage(QStringLiteral("Peer"), QStringLiteral("peer"),
                                        std::nullopt, std::nullopt, &host);
        page->setGeometry(host.rect());
        page->show();
        FirstFrame frame(*page);
        // The frame is painted when the event loop takes the window's update request; the
        // turn that paints it ends with the frame on the window's backing store.
        while (!frame.painted())
            QCoreApplication::processEvents();
        state.PauseTiming();
        if (page->shown().size() != shown) state.SkipWithError("the page did not load");
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_OpenToFirstFrame(benchmark::State &state) { openToFirstFrame(state, pageAnswer(), kPage); }

// The same screen over an empty history: what opening costs before any message is shown.
void BM_OpenEmptyToFirstFrame(benchmark::State &state) {
    openToFirstFrame(state, emptyAnswer(), 0);
}

BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenEmptyToFirstFrame)->Unit(benchmark::kMicrosecond);

long residentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const auto parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

void scrollRun() {
    core().script();
    core().fake->script("getAdvancedHistoryMessageList", testing_support::FakeImCore::sync, 0,
                        R"("{\"messageList\":[],\"isEnd\":true}")");
    auto *page = new sarn::ChatPage(QStringLiteral("Peer"), QStringLiteral("peer"), std::nullopt);
    page->resize(480, 720);
    page->show();
    while (!page->historyLoaded())
        QCoreApplication::processEvents();
    auto &svc = sarn::ImService::I();
    std::vector<chatcore::Message> arrivals;
    arrivals.reserve(kLive);
    for (int i = 0; i < kLive; ++i)
        arrivals.push_back(chatcore::Message::fromJson(messageJson(100'000 + i, "peer")));
    const long before = residentKb();
    QElapsedTimer arrival;
    arrival.start();
    for (int i = 0; i < kLive; ++i) {
        svc._onMessage(arrivals[static_cast<std::size_t>(i)]);
        // Messages arrive spread over time: each gets its own turn of the event loop.
        if (i % 50 == 49) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const double arrivalMs = static_cast<double>(arrival.nsecsElapsed()) / 1e6;
    arrivals.clear();
    const long after = residentKb();
    auto *list = page->list();
    QCoreApplication::processEvents();
    std::vector<double> frames;
    std::vector<double> cpu;
    const QPoint inside = list->viewport()->rect().center();
    for (;;) {
        QElapsedTimer t;
        t.start();
        const double cpuBefore = threadCpuMs();
        // One frame as the program has it: a wheel turn up (three lines), the viewport painted
        // whole, then the rest of the turn of the event loop (layout requests, parts dropped by
        // the rows bound again, the update request).
        QWheelEvent wheel(inside, list->viewport()->mapToGlobal(inside), QPoint(),
                          QPoint(0, kWheelTurn), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(list->viewport(), &wheel);
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        frames.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuBefore);
        if (list->offset() >= list->maxOffset()) break;
    }
    const auto at = [](std::vector<double> &v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
    };
    const auto mean = [](const std::vector<double> &v) {
        double sum = 0;
        for (double f : v)
            sum += f;
        return sum / static_cast<double>(v.size());
    };
    std::printf("%zu messages held, %zu frames scrolled end to end (%d px each): per frame mean "
                "%.3f ms, p50 %.3f ms, p95 %.3f ms (goal: under 4), max %.3f ms; row widgets "
                "made %d\n",
                page->messages().size(), frames.size(), kScrollStep, mean(frames), at(frames, 0.5),
                at(frames, 0.95), at(frames, 1.0), list->createdCount());
    std::printf("main-thread CPU time per frame: mean %.3f ms, p50 %.3f ms, p95 %.3f ms, max "
                "%.3f ms\n",
                mean(cpu), at(cpu, 0.5), at(cpu, 0.95), at(cpu, 1.0));
    std::printf("memory per held message: %.2f KB (resident growth over %d arrivals, taken in "
                "%.0f ms)\n",
                static_cast<double>(after - before) / kLive, kLive, arrivalMs);
    delete page;
}

} // namespace

int main(int argc, char **argv) {
    static QTemporaryDir home;
    const QByteArray h = home.path().toUtf8();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // The program's look: its style sheet takes part in building and painting every widget.
    sarn::applyTheme(app);
    // "--no_scroll_run" leaves out the scroll run, for a profile of the benchmarks alone.
    bool scroll = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--no_scroll_run") continue;
        scroll = false;
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        break;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (const auto r = reporter.ratio("BM_OpenToFirstFrame", "BM_PlainDecode"))
        std::printf("open a %d-message conversation to its first frame / plain decode of the page "
                    "= %.2f (goal: at most 3)\n",
                    kPage, *r);
    if (const auto r = reporter.ratio("BM_OpenEmptyToFirstFrame", "BM_PlainDecode"))
        std::printf(
            "open an empty conversation to its first frame / plain decode of the %d-message "
            "page = %.2f\n",
            kPage, *r);
    if (scroll) scrollRun();
    sarn::Services::I().dropAll();
    return 0;
}
