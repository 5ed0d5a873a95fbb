// Message intake on its own: no IM core, no session, only the hooks it hands messages to.

#include "app/calls/call_messages.h"
#include "app/session/message_intake.h"
#include "chatcore_kit/src/models/im_codes.h"
#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using chatcore::ContentType;
using sarn::MessageIntake;
using testing_support::FakeClock;

constexpr char kMe[] = "u1";

chatcore::Message plain(const std::string &id, const std::string &from,
                        std::int64_t type = ContentType::text) {
    chatcore::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.recvID = from == kMe ? "u9" : kMe;
    m.contentType = type;
    m.sendTime = 1'765'000'000'000LL;
    return m;
}

chatcore::Message carrying(const std::string &id, const std::string &from,
                           const std::string &data) {
    auto m = plain(id, from, ContentType::custom);
    chatcore::CustomElem e;
    e.data = data;
    m.customElem = e;
    return m;
}

chatcore::Message inGroup(const std::string &group, chatcore::Message m) {
    m.groupID = group;
    return m;
}

std::string translationOf(const std::string &origin) {
    return R"({"type":"translation","origin":")" + origin +
           R"(","source":"zh","translations":{"en":"hi"}})";
}

std::string callInvite() {
    sarn::CallSignal s;
    s.op = "invite";
    s.id = "c1";
    return s.toData();
}

std::string groupCallStart() {
    sarn::GroupCallSignal s;
    s.op = "start";
    s.id = "gc1";
    s.group = "g1";
    s.inv = {kMe};
    return s.toData();
}

// An intake signed in as u1, in the foreground, that writes down where each message went.
struct IntakeRig {
    FakeClock clock;
    std::vector<std::string> log;
    bool foreground = true;
    MessageIntake intake{sarn::IntakeHooks{
        .me = [] { return std::optional<std::string>(kMe); },
        .heardFromOthers = [this] { log.push_back("online"); },
        .announcement = [this] { log.push_back("announcement"); },
        .callSignal = [this](const sarn::CallSignal &, const std::string &from,
                             std::int64_t) { log.push_back("call:" + from); },
        .groupCallSignal =
            [this](const sarn::GroupCallSignal &s, const std::string &from,
                   const std::string &group, std::int64_t) {
                log.push_back("groupcall:" + s.group + "@" + group + "<" + from);
            },
        .translationsChanged = [this] { log.push_back("translation"); },
        .inForeground = [this] { return foreground; },
        .chime = [this] { log.push_back("chime"); },
    }};
    std::vector<std::string> published;
    std::vector<std::string> live;
    kit::Stream<chatcore::Message>::Subscription a = intake.incoming.listen(
        [this](const chatcore::Message &m) { published.push_back(*m.clientMsgID); });
    kit::Stream<chatcore::Message>::Subscription b = intake.liveIncoming.listen(
        [this](const chatcore::Message &m) { live.push_back(*m.clientMsgID); });

    void feed(const chatcore::Message &m, bool offline = false) {
        intake.onMessage(m, offline);
        FakeClock::flush();
    }
};

TEST(MessageIntake, EachKindOfMessageGoesWhereItBelongs) {
    struct Case {
        const char *name;
        chatcore::Message message;
        bool offline;
        std::vector<std::string> log;
        std::vector<std::string> published;
        std::vector<std::string> live;
    };
    const Case cases[] = {
        {"live text", plain("m1", "u9"), false, {"online", "chime"}, {"m1"}, {"m1"}},
        {"offline text", plain("m1", "u9"), true, {"online", "chime"}, {"m1"}, {}},
        {"own text", plain("m1", kMe), false, {}, {"m1"}, {"m1"}},
        {"group notice",
         plain("n1", "u9", ContentType::memberJoined),
         false,
         {"online"},
         {"n1"},
         {"n1"}},
        {"system account",
         plain("a1", MessageIntake::kAdminID),
         false,
         {"online", "announcement", "chime"},
         {},
         {}},
        {"call signal", carrying("s1", "u9", callInvite()), false, {"online", "call:u9"}, {}, {}},
        {"own call signal", carrying("s1", kMe, callInvite()), false, {}, {}, {}},
        {"group call signal",
         inGroup("g1", carrying("s1", "u9", groupCallStart())),
         false,
         {"online", "groupcall:g1@g1<u9"},
         {},
         {}},
        {"translation",
         carrying("t1", "u9", translationOf("srv-1")),
         false,
         {"online", "translation"},
         {},
         {}},
        {"unknown custom data",
         carrying("c1", "u9", R"({"t":"other"})"),
         false,
         {"online", "chime"},
         {"c1"},
         {"c1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IntakeRig rig;
        rig.feed(c.message, c.offline);
        EXPECT_EQ(rig.log, c.log);
        EXPECT_EQ(rig.published, c.published);
        EXPECT_EQ(rig.live, c.live);
    }
}

TEST(MessageIntake, NoChimeInTheBackground) {
    IntakeRig rig;
    rig.foreground = false;
    rig.feed(plain("m1", "u9"));
    EXPECT_EQ(rig.log, (std::vector<std::string>{"online"}));
    EXPECT_EQ(rig.published, (std::vector<std::string>{"m1"}));
}

TEST(MessageIntake, EveryKindPassesWithNoHooksSet) {
    FakeClock clock;
    MessageIntake bare;
    int published = 0;
    auto sub = bare.incoming.listen([&](const chatcore::Message &) { ++published; });
    for (const auto &m :
         {plain("m1", "u9"), plain("a1", MessageIntake::kAdminID),
          carrying("s1", "u9", callInvite()), carrying("s2", "u9", groupCallStart()),
          carrying("t1", "u9", translationOf("srv-1"))})
        bare.onMessage(m);
    FakeClock::flush();
    // Without a signed-in user every sender counts as another user.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(bare.translations.size(), 1u);
}

TEST(MessageIntake, HistoryChecksTranslationsAgainstOriginsOfTheSamePage) {
    IntakeRig rig;
    auto origin = plain("m1", "u9");
    origin.serverMsgID = "srv-1";
    // The same translation sent in a conversation with someone else: not attached.
    auto foreign = carrying("t2", "u7", translationOf("srv-1"));
    auto own = carrying("t1", "u9", translationOf("srv-1"));
    auto signal = carrying("s1", "u9", callInvite());

    const auto kept = rig.intake.takeHistory({foreign, signal, origin, own});

    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].clientMsgID, std::optional<std::string>("m1"));
    EXPECT_EQ(rig.intake.translations.textFor("srv-1", "en"), std::optional<QString>("hi"));
    EXPECT_TRUE(rig.log.empty()) << "history neither routes signals nor chimes";
}

TEST(MessageIntake, ForgetDropsTranslationsAndRememberedIdsOfTheLastUser) {
    IntakeRig rig;
    auto origin = plain("m1", "u9");
    origin.serverMsgID = "srv-1";
    rig.feed(origin);
    rig.feed(carrying("t1", "u9", translationOf("srv-1")));
    // A translation ahead of its message, from the conversation with u9.
    rig.feed(carrying("t2", "u9", translationOf("srv-3")));
    ASSERT_EQ(rig.intake.translations.size(), 2u);

    rig.intake.forget();

    EXPECT_EQ(rig.intake.translations.size(), 0u);
    EXPECT_TRUE(rig.intake.seenList().empty());
    // The next user's copy of a message id is new to them.
    rig.feed(origin);
    EXPECT_EQ(rig.published, (std::vector<std::string>{"m1", "m1"}));
    // Nor does the last user's conversation of srv-3 decide where its translation may come from.
    rig.feed(carrying("t3", "u7", translationOf("srv-3")));
    EXPECT_EQ(rig.intake.translations.size(), 1u);
}

} // namespace
