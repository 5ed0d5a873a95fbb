// The desktop shell's content pane: switching between two open conversations (each switch
// builds the other conversation's screen afresh in place of the pane's stack), main-thread time
// to the first painted frame of the new screen, p50 and p95; printed beside opening the first
// of them for the first time, in the same shell. The IM core answers at once with a page of 40
// messages; the program's theme; a 1120 x 720 window already on screen.

#include "app/config.h"
#include "app/desktop/desktop_binding.h"
#include "app/desktop/desktop_controller.h"
#include "app/desktop/imcore_ffi.h"
#include "app/home/desktop_shell.h"
#include "app/pages/app_shell.h"
#include "app/services.h"
#include "app/session/im_service.h"
#include "app/ui/theme.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/binding.h"
#include "kit/ui/navigator.h"
#include "testing/fake_imcore_control.h"
#include "testing/fake_prefs.h"
#include "testing/fake_secure_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr int kPage = 40;
constexpr int kSwitches = 60;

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
        {"textElem", {{"content", "message number " + std::to_string(i)}}},
    };
}

std::string pageAnswer() {
    kit::Value list = kit::Value::array();
    for (int i = 0; i < kPage; ++i)
        list.push_back(messageJson(i, i % 3 == 0 ? "me" : "peer"));
    return kit::Value(kit::Value{{"messageList", list}, {"isEnd", true}}.dump()).dump();
}

// The IM core library's fake, answering every call the shell and the screen make at once.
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
        // Nothing leaves the machine: the servers are a closed loopback port.
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        e.imApi = e.translatorApi = e.chatApi = QStringLiteral("http://127.0.0.1:9");
        sarn::Config::setEndpointsForTest(e);
        using M = testing_support::FakeImCore;
        fake->script("getConversationIDBySessionType", M::sync, 0, R"("si_me_peer")");
        fake->script("getBlacklist", M::sync, 0, R"("[]")");
        fake->script("getAdvancedHistoryMessageList", M::sync, 0, pageAnswer());
        fake->script("markConversationMessageAsRead", M::sync, 0, "null");
        fake->script("getAllConversationList", M::sync, 0, R"("[]")");
        fake->script("getTotalUnreadMsgCount", M::sync, 0, "0");
        fake->script("setAppBadge", M::sync, 0, "null");
        auto &svc = sarn::ImService::I();
        svc.userID = QStringLiteral("me");
        svc.connState = sarn::ConnState::connected;
    }
};

// Sees the first paint of a screen or of anything inside it.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(QWidget *page) : _page(page) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstFrame() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool painted() const { return _painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == _page || _page->isAncestorOf(static_cast<QWidget *>(watched))))
            _painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *_page;
    bool _painted = false;
};

struct Sample {
    double wallMs;
    double cpuMs;
};

// Shows `target` in the shell's content pane and waits for the new screen's first frame.
Sample open(sarn::DesktopShell &shell, const sarn::OpenTarget &target) {
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    shell.controller()->openChat(target);
    QWidget *page = shell.content()->top();
    FirstFrame frame(page);
    while (!frame.painted())
        QCoreApplication::processEvents();
    Sample s{static_cast<double>(t.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
    // The replaced screen goes before the next switch, outside the measured time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return s;
}

double at(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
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
    sarn::applyTheme(app);
    sarn::installScreens();
    static Core core;

    QWidget window;
    window.resize(1120, 720);
    auto *shell = new sarn::DesktopShell({}, 0, &window);
    shell->resize(window.size());
    window.show();
    QCoreApplication::processEvents();

    const sarn::OpenTarget peer{std::nullopt, QStringLiteral("peer"), QStringLiteral("Peer")};
    const sarn::OpenTarget other{std::nullopt, QStringLiteral("other"), QStringLiteral("Other")};
    const Sample first = open(*shell, peer);
    std::vector<double> wall, cpu;
    for (int i = 0; i < kSwitches; ++i) {
        const Sample s = open(*shell, i % 2 == 0 ? other : peer);
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
    }
    std::printf("first open of a conversation in the content pane, to its first frame: %.3f ms "
                "(main-thread CPU %.3f ms)\n",
                first.wallMs, first.cpuMs);
    std::printf("switching between two open conversations, %d switches, to the new screen's "
                "first frame: p50 %.3f ms, p95 %.3f ms (main-thread CPU p50 %.3f ms, p95 %.3f "
                "ms)\n",
                kSwitches, at(wall, 0.5), at(wall, 0.95), at(cpu, 0.5), at(cpu, 0.95));
    delete shell;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sarn::Services::I().dropAll();
    return 0;
}
