#pragma once

#include "app/services.h"
#include "app/calls/call_service.h"
#include "app/calls/group_call_service.h"
#include "app/config.h"
#include "app/desktop/desktop_binding.h"
#include "app/desktop/imcore_ffi.h"
#include "app/open_router.h"
#include "app/stores/announcements.h"
#include "app/session/auth_diag.h"
#include "app/session/im_service.h"
#include "app/stores/people.h"
#include "app/stores/portals.h"
#include "app/stores/remarks.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/binding.h"
#include "testing/fake_clock.h"
#include "testing/fake_imcore_control.h"
#include "testing/fake_prefs.h"
#include "testing/fake_secure_store.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace session_test {

// Every line the app writes to the debug log while a test runs.
inline std::vector<QString> &logLines() {
    static std::vector<QString> lines;
    return lines;
}

inline void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg) {
    logLines().push_back(msg);
}

// A record as the IM core library answers it: JSON text inside a JSON string.
inline std::string asJsonText(const std::string &json) { return kit::Value(json).dump(); }

inline constexpr char kToken[] = "secret-token-A1";
inline constexpr char kTokenB[] = "secret-token-B2";

// The session service over a fresh copy of the fake IM core library, a fake secure store and
// preferences, loopback IM REST and side servers, and the fake clock.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int copies = 0;
        libPath = dir.filePath(QString("libsarn_imcore_session_%1.so").arg(++copies)).toStdString();
        ASSERT_TRUE(QFile::copy(SARN_FAKE_IMCORE, QString::fromStdString(libPath)));
        setenv("SARN_IMCORE_LIB", libPath.c_str(), 1);
        sarn::ImCoreBridge::resetForTest();
        kit::Binding::resetForTest();
        sarn::SarnDesktopBinding::ensureInitialized();
        chatcore::ChatCore::resetForTest();
        fake.emplace(libPath);
        store.install();
        prefs.install();
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        e.imApi = imRest.baseUrl();
        e.translatorApi = side.baseUrl();
        sarn::Config::setEndpointsForTest(e);
        sarn::Services::I().dropAll();
        markDiag();
        logLines().clear();
        previous = qInstallMessageHandler(captureLog);
        scriptSignedInCore("u1", "Ann");
    }
    void TearDown() override {
        clock.advance(60'000);
        // Work still running on the pool (local files being read) delivers before the test
        // ends: a delivery left in the queue at exit would leave its awaiting task suspended.
        QThreadPool::globalInstance()->waitForDone();
        testing_support::FakeClock::flush();
        sarn::Services::I().dropAll();
        qInstallMessageHandler(previous);
        chatcore::ChatCore::resetForTest();
        kit::Binding::resetForTest();
        sarn::ImCoreBridge::resetForTest();
        sarn::Config::resetForTest();
        unsetenv("SARN_IMCORE_LIB");
    }

    sarn::ImService &svc() { return sarn::ImService::I(); }

    // A new session service and signed-in record, as after a restart; the stores stay.
    static void freshSession() {
        sarn::Services::I().drop<sarn::ImService>();
        sarn::Services::I().drop<sarn::SignedIn>();
    }

    // Makes `payload` the answer to every later request for `method`. The fake library queues
    // answers, so the standing answers are put in place again on a fresh script; the requests
    // received so far are kept for the counts. Not while answers are held back.
    void answer(const std::string &method, testing_support::FakeImCore::Mode mode, int status,
                const std::string &payload) {
        standing[method] = Answer{mode, status, payload};
        for (int i = 0; i < fake->requestCount(); ++i)
            past.push_back(fake->request(i));
        fake->reset();
        for (const auto &[m, a] : standing)
            fake->script(m, a.mode, a.status, a.payload);
    }

    // Forgets every answer and request.
    void resetCore() {
        standing.clear();
        past.clear();
        fake->reset();
        scriptSignedInCore("u1", "Ann");
    }

    // A core that signs in and answers the profile, an empty conversation list and 0 unread.
    void scriptSignedInCore(const std::string &uid, const std::string &nick) {
        answer("getLoginStatus", testing_support::FakeImCore::sync, 0, "1");
        answer("getSelfUserInfo", testing_support::FakeImCore::sync, 0,
               asJsonText(R"({"userID":")" + uid + R"(","nickname":")" + nick + R"("})"));
        answer("getAllConversationList", testing_support::FakeImCore::sync, 0, asJsonText("[]"));
        answer("getTotalUnreadMsgCount", testing_support::FakeImCore::sync, 0, "0");
    }

    std::vector<testing_support::FakeImCore::Request> requests() {
        auto out = past;
        for (int i = 0; i < fake->requestCount(); ++i)
            out.push_back(fake->request(i));
        return out;
    }

    void signIn(const QString &uid = "u1", const QString &token = kToken) {
        testing_support::runTask(svc().login(sarn::Session{uid, token}, "en"));
    }

    int count(const std::string &method) {
        int n = 0;
        for (const auto &r : requests())
            if (r.method == method) ++n;
        return n;
    }

    // The diagnostics log keeps only its newest events, so a marker shows where a test began.
    void markDiag() {
        static int marks = 0;
        marker = QString::number(++marks);
        sarn::AuthDiag::I().record(QStringLiteral("test.mark"), marker);
    }

    std::size_t diagStartIndex() {
        const auto &events = sarn::AuthDiag::I().events();
        for (std::size_t i = events.size(); i > 0; --i)
            if (events[i - 1].p == QLatin1String("test.mark") && events[i - 1].r == marker)
                return i;
        return 0;
    }

    // Diagnostics events recorded in this test, as "phase result[ category]".
    std::vector<std::string> diagLines() {
        std::vector<std::string> out;
        const auto &events = sarn::AuthDiag::I().events();
        for (std::size_t i = diagStartIndex(); i < events.size(); ++i) {
            std::string line = events[i].p.toStdString() + " " + events[i].r.toStdString();
            if (events[i].c) line += " " + events[i].c->toStdString();
            out.push_back(line);
        }
        return out;
    }

    // An event that starts with `line` (an error adds its category).
    bool diagHas(const std::string &line) {
        for (const auto &l : diagLines())
            if (l == line || l.rfind(line + " ", 0) == 0) return true;
        return false;
    }

    // No token in the debug log or in the diagnostics log.
    void expectNoTokenLogged() {
        for (const char *token : {kToken, kTokenB}) {
            for (const auto &l : logLines())
                EXPECT_FALSE(l.contains(QLatin1String(token))) << l.toStdString();
            const auto &events = sarn::AuthDiag::I().events();
            for (std::size_t i = diagStartIndex(); i < events.size(); ++i) {
                EXPECT_FALSE(events[i].line().contains(QLatin1String(token)));
                EXPECT_FALSE(QString::fromStdString(events[i].toJson().dump())
                                 .contains(QLatin1String(token)));
            }
        }
    }

    testing_support::FakeClock clock;
    QTemporaryDir dir;
    std::string libPath;
    std::optional<testing_support::FakeImCore> fake;
    testing_support::FakeSecureStore store;
    testing_support::FakePrefs prefs;
    testing_support::LoopbackServer imRest;
    testing_support::LoopbackServer side;
    QString marker;
    QtMessageHandler previous = nullptr;
    struct Answer {
        testing_support::FakeImCore::Mode mode;
        int status;
        std::string payload;
    };
    std::map<std::string, Answer> standing;
    std::vector<testing_support::FakeImCore::Request> past;
};

inline chatcore::Message message(const std::string &id, const std::string &from,
                                 std::int64_t type = 101) {
    chatcore::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.recvID = "u1";
    m.contentType = type;
    m.sessionType = 1;
    m.sendTime = 1'765'000'000'000LL;
    return m;
}

inline chatcore::Message custom(const std::string &id, const std::string &from,
                                const std::string &data) {
    auto m = message(id, from, 110);
    chatcore::CustomElem e;
    e.data = data;
    m.customElem = e;
    return m;
}

// What reached one stream, in delivery order.
template <class T> struct Recorder {
    std::vector<T> seen;
    typename kit::Stream<T>::Subscription sub;
    explicit Recorder(kit::Stream<T> &s) {
        sub = s.listen([this](const T &v) { seen.push_back(v); });
    }
};

inline std::vector<std::string> ids(const std::vector<chatcore::Message> &list) {
    std::vector<std::string> out;
    for (const auto &m : list)
        out.push_back(m.clientMsgID.value_or("-"));
    return out;
}

} // namespace session_test
