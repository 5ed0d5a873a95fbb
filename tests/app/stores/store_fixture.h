#pragma once

#include "app/config.h"
#include "app/session/im_service.h"
#include "testing/fake_clock.h"
#include "testing/fake_prefs.h"
#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

#include <functional>

namespace sarn {

// A signed-in user "u1", an in-memory preferences store, virtual time and a loopback side
// server. `resets` drop the singletons under test before and after each case.
class StoreFixture : public ::testing::Test {
protected:
    explicit StoreFixture(std::function<void()> resets) : _resets(std::move(resets)) {
        prefs.install();
        Config::Endpoints e = Config::builtIn();
        e.translatorApi = server.baseUrl();
        Config::setEndpointsForTest(e);
        signIn("u1");
        _resets();
    }
    ~StoreFixture() override {
        // Replies still on their way must land before the singletons go.
        testing_support::FakeClock::flush();
        _resets();
        ImService::I().userID.reset();
        ImService::I().imToken.clear();
        ImService::I().lang = QStringLiteral("zh");
        Config::resetForTest();
    }

    static void signIn(const QString &uid) {
        ImService::I().userID = uid;
        ImService::I().imToken = "tok-" + uid;
    }

    // Runs `task` until the server has received `n` requests to `path`; the task stays open.
    void waitForRequests(const QString &path, std::size_t n) {
        ASSERT_TRUE(testing_support::runLoopUntil([&] {
            return server.requestsTo(path).size() >= n;
        })) << "no request to "
            << path.toStdString();
    }

    testing_support::FakeClock clock;
    testing_support::FakePrefs prefs;
    testing_support::LoopbackServer server;

private:
    std::function<void()> _resets;
};

inline kit::Value jsonText(const std::string &text) { return kit::Value::parse(text); }

// A JSON array of exactly these elements (a braced single object would be copied, not wrapped).
inline kit::Value list(std::initializer_list<kit::Value> items) {
    return kit::Value(std::vector<kit::Value>(items));
}

} // namespace sarn
