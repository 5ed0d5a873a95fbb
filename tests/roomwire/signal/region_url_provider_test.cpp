/*
 * Checks how a client picks the next server region to try: where the list comes from, how long it
 * is kept, which entries are accepted and how failures surface. The provider is given an HTTP
 * function that notes the URL it was asked for and then sends the request to a fake server on the
 * loopback address. A test can therefore check the intended address as well as the real exchange,
 * and an empty list of noted URLs means that no request was made. Cache age and time-outs run on
 * the fake clock.
 */
#include "roomwire/src/core/region_url_provider.h"
#include "roomwire/src/support/exceptions.h"
#include "tests/roomwire/signal/signal_fixture.h"

using roomwire::RegionUrlProvider;
using testing_support::runTask;

namespace {

// Notes the URL before rewriting it, so tests see the address the provider chose and not the local
// one. The URL and headers are taken by value because a coroutine can outlive its caller's
// temporaries; the list behind the pointer must stay alive until the task ends.
kit::Task<roomwire::SdkHttpResponse> viaServer(QUrl url, platform::HttpHeaders headers,
                                               quint16 port, std::vector<QUrl> *asked) {
    asked->push_back(url);
    url.setScheme("http");
    url.setHost("127.0.0.1");
    url.setPort(port);
    auto t = roomwire::sdkHttpGet(url, headers);
    auto r = co_await std::move(t);
    co_return r;
}

// Numbers the regions from 1 in the order given. The distance is written as a string, "1", "2" and
// so on, because the provider refuses a plain JSON number there.
QByteArray regionsJson(const std::vector<std::pair<std::string, std::string>> &regions) {
    kit::Value list = kit::Value::array();
    int distance = 1;
    for (const auto &[name, url] : regions)
        list.push_back({{"region", name}, {"url", url}, {"distance", std::to_string(distance++)}});
    return QByteArray::fromStdString(kit::Value{{"regions", list}}.dump());
}

} // namespace

class RegionUrlProviderTest : public ::testing::Test {
protected:
    // The suffix list is static and so shared by the whole process. It is saved here and put back
    // in the destructor, or later tests would run with these test domains.
    RegionUrlProviderTest() {
        saved = RegionUrlProvider::hostedServiceSuffixes();
        RegionUrlProvider::setHostedServiceSuffixes({"rooms.test", ".edge.test"});
    }
    ~RegionUrlProviderTest() override { RegionUrlProvider::setHostedServiceSuffixes(saved); }

    // The default URL has a port, a path and a query so that tests can see them dropped from the
    // settings address.
    std::unique_ptr<RegionUrlProvider>
    provider(const QString &url = "wss://eu.rooms.test:7443/p?q=1") {
        const quint16 port = server.port();
        auto *askedList = &asked;
        return std::make_unique<RegionUrlProvider>(
            url, "tok-region", [port, askedList](QUrl u, platform::HttpHeaders h) {
                return viaServer(std::move(u), std::move(h), port, askedList);
            });
    }

    QStringList saved;
    testing_support::FakeClock clock;
    LogCapture logs;
    testing_support::FakeRoomServer server;
    std::vector<QUrl> asked;
};

// Regions are handed out one at a time, and the list is fetched on first use. It still counts as
// fresh at exactly 5000 ms and is fetched again at 5001.
TEST_F(RegionUrlProviderTest, HandsOutRegionsInOrderFromACachedList) {
    server.onHttp("/settings/regions", {200, regionsJson({{"a", "wss://a.rooms.test"},
                                                          {"b", "https://b.edge.test"},
                                                          {"c", "wss://c.rooms.test"}})});
    auto p = provider();
    EXPECT_TRUE(p->isCloud());
    EXPECT_EQ(runTask(p->getNextBestRegionUrl()), QString("wss://a.rooms.test"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].toString().toStdString(), "https://eu.rooms.test/settings/regions");
    EXPECT_EQ(server.httpRequests().back().header("authorization").value_or(""),
              "Bearer tok-region");

    clock.advance(5000);
    EXPECT_EQ(runTask(p->getNextBestRegionUrl()), QString("https://b.edge.test"));
    EXPECT_EQ(asked.size(), 1u); // within the cache time
    clock.advance(1);
    // The refresh replaces the list but not the memory of what was tried, so c follows instead of
    // a. After c nothing is left, and the result is empty until resetAttempts.
    EXPECT_EQ(runTask(p->getNextBestRegionUrl()), QString("wss://c.rooms.test"));
    EXPECT_EQ(asked.size(), 2u); // refreshed after 5001 ms
    EXPECT_EQ(runTask(p->getNextBestRegionUrl()), std::nullopt);

    p->resetAttempts();
    EXPECT_EQ(runTask(p->getNextBestRegionUrl()), QString("wss://a.rooms.test"));
}

// Attempts are remembered by region name, so the second "a" is passed over although its URL is
// new. The list is handed in directly, which is why no request is made.
TEST_F(RegionUrlProviderTest, SkipsARegionNameAlreadyTriedEvenWithAnotherUrl) {
    auto p = provider();
    roomproto::RegionSettings s;
    auto add = [&](const char *name, const char *url) {
        auto *r = s.add_regions();
        r->set_region(name);
        r->set_url(url);
    };
    add("a", "wss://a1.rooms.test");
    add("a", "wss://a2.rooms.test");
    add("b", "wss://b.rooms.test");
    p->setServerReportedRegions(s);
    EXPECT_EQ(runTask(p->getNextBestRegionUrl()), QString("wss://a1.rooms.test"));
    EXPECT_EQ(runTask(p->getNextBestRegionUrl()), QString("wss://b.rooms.test"));
    EXPECT_EQ(runTask(p->getNextBestRegionUrl()), std::nullopt);
    EXPECT_TRUE(asked.empty());
}

// Four of the six entries fall out: "plain" is not encrypted, "lookalike" has no dot before the
// suffix, "suffix-trick" has the suffix in the middle of its host, and "nohost" has no host.
TEST_F(RegionUrlProviderTest, UntrustedRegionsAreDroppedWithAWarning) {
    server.onHttp("/settings/regions",
                  {200, regionsJson({{"plain", "ws://x.rooms.test"},
                                     {"ok", "wss://ok.rooms.test"},
                                     {"lookalike", "wss://evilrooms.test"},
                                     {"suffix-trick", "wss://rooms.test.evil.example"},
                                     {"nohost", "wss://"},
                                     {"bare", "wss://rooms.test"}})});
    auto p = provider();
    const auto settings = runTask(p->fetchRegionSettings());
    ASSERT_EQ(settings.regions_size(), 2);
    EXPECT_EQ(settings.regions(0).region(), "ok");
    // The kept entries are not renumbered: "ok" was second in the list and keeps distance 2.
    EXPECT_EQ(settings.regions(0).distance(), 2);
    EXPECT_EQ(settings.regions(1).region(), "bare");
    const auto warnings = logs.messages(roomwire::Level::WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "ignoring 4 of 6 regions: not an encrypted hosted-service URL");
}

// A host belongs if it equals a suffix or ends with it after a dot, whatever its case. A suffix
// with a leading dot, such as ".edge.test", also covers the bare domain, and text in the path does
// not count.
TEST_F(RegionUrlProviderTest, HostedServiceMembershipIsByWholeLabels) {
    const std::pair<const char *, bool> cases[] = {
        {"wss://rooms.test", true},
        {"wss://EU.Rooms.Test", true},
        {"https://a.b.edge.test", true},
        {"wss://edge.test", true},
        {"wss://evilrooms.test", false},
        {"wss://rooms.test.evil.example", false},
        {"wss://example.com/rooms.test", false},
    };
    for (const auto &[url, cloud] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(RegionUrlProvider::isCloudUrl(QUrl(url)), cloud);
        EXPECT_EQ(RegionUrlProvider::isTrustedRegionUrl(url), cloud);
    }
    // A hosted name is not enough for a region: the URL must be encrypted too.
    EXPECT_FALSE(RegionUrlProvider::isTrustedRegionUrl("http://rooms.test"));
    // ws becomes http, and the port, path and query give way to /settings.
    EXPECT_EQ(RegionUrlProvider::getCloudConfigUrl(QUrl("ws://x.rooms.test:80/a?b=1")).toString(),
              "http://x.rooms.test/settings");
}

TEST_F(RegionUrlProviderTest, ANonHostedServerIsRefusedWithAPlainError) {
    auto p = provider("wss://rooms.elsewhere.example");
    EXPECT_FALSE(p->isCloud());
    try {
        runTask(p->getNextBestRegionUrl());
        ADD_FAILURE() << "no error";
    } catch (const roomwire::RoomwireException &) {
        ADD_FAILURE() << "a room client error";
    } catch (const kit::Exception &e) {
        EXPECT_EQ(e.message(), "region availability is only supported for hosted-service domains");
    }
    EXPECT_TRUE(asked.empty());
}

// One provider serves all the cases. A failure must not be cached, or the second status would
// never show. A 401 is reported as not allowed, while 403 and 500 both count as internal errors.
TEST_F(RegionUrlProviderTest, FailedSettingsRequests) {
    struct Case {
        int status;
        QByteArray body;
        roomwire::ConnectionErrorReason reason;
    };
    const Case cases[] = {{401, "denied", roomwire::ConnectionErrorReason::NotAllowed},
                          {403, "nope", roomwire::ConnectionErrorReason::InternalError},
                          {500, "boom", roomwire::ConnectionErrorReason::InternalError}};
    auto p = provider();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        server.onHttp("/settings/regions", {c.status, c.body});
        try {
            runTask(p->getNextBestRegionUrl());
            ADD_FAILURE() << "no error";
        } catch (const roomwire::ConnectException &e) {
            EXPECT_EQ(e.message(), "Could not fetch region settings: " + c.body.toStdString() +
                                       ", status: " + std::to_string(c.status));
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.statusCode(), c.status);
        }
    }
    // Each body arrives with status 200 but has the wrong shape: a numeric distance, a distance
    // that is not a whole number, no region list, and an array in place of the object.
    for (const char *body :
         {R"({"regions":[{"region":"a","url":"wss://a.rooms.test","distance":5}]})",
          R"({"regions":[{"region":"a","url":"wss://a.rooms.test","distance":"5x"}]})",
          R"({"other":[]})", "[]"}) {
        SCOPED_TRACE(body);
        server.onHttp("/settings/regions", {200, body});
        EXPECT_THROW(runTask(p->fetchRegionSettings()), kit::FormatError);
    }
}

TEST_F(RegionUrlProviderTest, ASilentSettingsServerTimesOut) {
    server.onHttp("/settings/regions", {200, {}, true});
    auto p = provider();
    auto out = std::make_shared<Outcome>();
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine's frame. Captures would be gone once the temporary lambda is destroyed, while the
    // task is still suspended.
    kit::Task<> run = [](RegionUrlProvider *pr, std::shared_ptr<Outcome> o) -> kit::Task<> {
        try {
            auto t = pr->getNextBestRegionUrl();
            co_await std::move(t);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(p.get(), out);
    // Time moves once the request has reached the server; advanced earlier, the clock could pass
    // before the time-out had started.
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !server.httpRequests().empty(); }));
    clock.advance(roomwire::kSdkHttpTimeoutMs);
    ASSERT_TRUE(testing_support::pumpUntil([&] { return out->done; }));
    try {
        std::rethrow_exception(out->error);
    } catch (const kit::TimeoutError &) {
    } catch (...) {
        ADD_FAILURE() << kit::describe(std::current_exception());
    }
}

// The host is a hosted one but the scheme is unencrypted, so the fetch fails before a request is
// made and the token is not sent.
TEST_F(RegionUrlProviderTest, AHostedServerOverPlainHttpGetsNoToken) {
    auto p = provider("ws://eu.rooms.test");
    EXPECT_THROW(runTask(p->fetchRegionSettings()), roomwire::ConnectException);
    EXPECT_TRUE(asked.empty());
}
