// Connecting a Room: the one retry in another region of the hosted service, and the region
// provider's life across connects.

#include "tests/roomwire/room/room_fixture.h"

#include <QStringList>

using namespace roomwire;
using testing_support::FakeRoomServer;
using testing_support::pumpUntil;
using testing_support::runTask;

namespace {

constexpr const char *kRegionUrl = "wss://127.0.0.1:1";

struct RetryCase {
    const char *what;
    bool hosted;
    // The validation answer after the refused upgrade: 200 keeps the socket error.
    int validateStatus;
    // The region list's answer.
    int regionsStatus;
    bool regionListed;
    // Engine connects: 1 without a retry, 2 with one.
    std::size_t attempts;
    // The status of the ConnectException that `connect` fails with; -1 for another error.
    int failureStatus;
};

void PrintTo(const RetryCase &c, std::ostream *out) { *out << c.what; }

class RoomRetryTest : public RoomFixture, public ::testing::WithParamInterface<RetryCase> {
public:
    void SetUp() override {
        saved = RegionUrlProvider::hostedServiceSuffixes();
        RegionUrlProvider::setHostedServiceSuffixes({"127.0.0.1"});
        const RetryCase &c = GetParam();
        if (!c.hosted) RegionUrlProvider::setHostedServiceSuffixes({"rooms.invalid"});
        room = std::make_unique<Room>(rtc, [this, c](QUrl url, platform::HttpHeaders) {
            regionRequests.push_back(url.toString().toStdString());
            return answer(c);
        });
        listener = room->createListener();
        listener->listen([this](const RoomEvent &e) { events.push_back(e.toString()); });
    }
    void TearDown() override {
        RoomFixture::TearDown();
        RegionUrlProvider::setHostedServiceSuffixes(saved);
    }

    static kit::Task<SdkHttpResponse> answer(RetryCase c) {
        kit::Value regions = kit::Value::array();
        if (c.regionListed)
            regions.push_back({{"region", "second"}, {"url", kRegionUrl}, {"distance", "1"}});
        co_return SdkHttpResponse{
            c.regionsStatus, c.regionsStatus == 200
                                 ? QString::fromStdString(kit::Value{{"regions", regions}}.dump())
                                 : QStringLiteral("denied")};
    }

    std::vector<std::string> attempts() const {
        std::vector<std::string> out;
        for (const auto &m : logs.messages(Level::WARNING))
            if (m.rfind("could not connect to ", 0) == 0) out.push_back(m);
        return out;
    }

    QStringList saved;
    std::vector<std::string> regionRequests;
    std::size_t engineFailures = 0;
};

TEST_P(RoomRetryTest, RetriesOnceInAnotherRegionOnlyWhenThatCanHelp) {
    const RetryCase &c = GetParam();
    auto engineListener = room->engine().createListener();
    engineListener->on<EngineDisconnectedEvent>([this](const EngineDisconnectedEvent &e) {
        if (e.reason == DisconnectReason::joinFailure) ++engineFailures;
    });
    server.setUpgrade(FakeRoomServer::Upgrade::refuse, c.validateStatus, "refused");
    server.onHttp("/rtc/validate", {c.validateStatus, "refused"});
    auto out = start(room->connect(server.wsUrl(), "tok"));
    ASSERT_TRUE(pumpUntil([&] { return out->done; })) << c.what;
    ASSERT_TRUE(out->error) << c.what;

    // Each attempt of the engine that fails ends in its own join failure.
    ASSERT_TRUE(server.roundTrip());
    EXPECT_EQ(engineFailures, c.attempts) << c.what << ": " << kit::describe(out->error);
    const auto tried = attempts();
    ASSERT_EQ(tried.size(), 1u) << c.what;
    EXPECT_EQ(tried[0].rfind("could not connect to " + server.wsUrl().toStdString() + " ", 0), 0u);
    EXPECT_EQ(server.upgrades().size(), 1u) << c.what;
    EXPECT_EQ(regionRequests.empty(), !c.hosted) << c.what;
    EXPECT_EQ(room->regionUrlProvider() != nullptr, c.hosted);

    int status = -1;
    try {
        std::rethrow_exception(out->error);
    } catch (const ConnectException &e) {
        status = e.statusCode();
    } catch (...) {
    }
    EXPECT_EQ(status, c.failureStatus) << c.what << ": " << kit::describe(out->error);
    EXPECT_FALSE(room->isConnecting());
    runTask(engineListener->dispose());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RoomRetryTest,
    ::testing::Values(RetryCase{"self-hosted server", false, 500, 200, true, 1, 500},
                      RetryCase{"hosted, not allowed (401)", true, 401, 200, true, 1, 401},
                      RetryCase{"hosted, forbidden (403)", true, 403, 200, true, 2, -1},
                      RetryCase{"hosted, server error", true, 302, 200, true, 2, -1},
                      RetryCase{"hosted, socket error kept", true, 200, 200, true, 2, -1},
                      RetryCase{"hosted, no region left", true, 403, 200, false, 1, 403},
                      RetryCase{"hosted, region list refused with 401", true, 403, 401, true, 1,
                                401}));

using RoomRegionTest = RoomFixture;

TEST_F(RoomRegionTest, AConnectToAnotherUrlDropsTheOldProvider) {
    const QStringList saved = RegionUrlProvider::hostedServiceSuffixes();
    RegionUrlProvider::setHostedServiceSuffixes({"127.0.0.1"});
    room =
        std::make_unique<Room>(rtc, [](QUrl, platform::HttpHeaders) -> kit::Task<SdkHttpResponse> {
            co_return SdkHttpResponse{500, "down"};
        });
    listener = room->createListener();
    server.setUpgrade(FakeRoomServer::Upgrade::refuse, 401, "no");
    server.onHttp("/rtc/validate", {401, "no"});

    EXPECT_ANY_THROW(runTask(room->connect(server.wsUrl(), "tok-1")));
    const auto first = room->regionUrlProvider();
    ASSERT_NE(first, nullptr);
    EXPECT_ANY_THROW(runTask(room->connect(server.wsUrl(), "tok-2")));
    EXPECT_EQ(room->regionUrlProvider(), first);
    EXPECT_ANY_THROW(runTask(room->connect(server.wsUrl("/other"), "tok-3")));
    EXPECT_NE(room->regionUrlProvider(), first);
    // The failed region fetches only logged.
    std::size_t fetchWarnings = 0;
    for (const auto &m : logs.messages(Level::WARNING))
        if (m.rfind("could not fetch region settings ", 0) == 0) ++fetchWarnings;
    EXPECT_EQ(fetchWarnings, 3u);

    RegionUrlProvider::setHostedServiceSuffixes({"rooms.invalid"});
    EXPECT_ANY_THROW(runTask(room->connect(server.wsUrl("/other"), "tok-4")));
    EXPECT_NE(room->regionUrlProvider(), nullptr) << "same URL: kept, though no longer hosted";
    EXPECT_ANY_THROW(runTask(room->connect(server.wsUrl(), "tok-5")));
    EXPECT_EQ(room->regionUrlProvider(), nullptr);
    RegionUrlProvider::setHostedServiceSuffixes(saved);
}

} // namespace
