// Names, a group name, a notice and messages from outside that are markup: the group chat shows
// each as typed, and a picture named in a nickname is never read.
#include "tests/app/chat/chat_fixture.h"

#include "testing/plain_text_check.h"

#include <sys/resource.h>

using namespace chat_test;
using testing_support::expectShownAsTyped;
using testing_support::hostileTexts;

namespace {

// A message from `from`, called `nickname`, in group g1.
chatcore::Message groupText(const std::string &id, const std::string &from, const QString &nickname,
                            const QString &body, int at) {
    auto m = text(id, from, body.toStdString(), at);
    m.groupID = "g1";
    m.recvID.reset();
    m.sessionType = 3;
    m.senderNickname = nickname.toStdString();
    return m;
}

class HostileTextTest : public ChatPageTest {
protected:
    // Group g1 named `name` with notice `notice`, whose history holds one message of each
    // nickname in `nicknames`, from a different member each, with that nickname as its text.
    void openGroup(const QString &name, const QString &notice, const QStringList &nicknames) {
        answer("getConversationIDBySessionType", FakeImCore::sync, 0, R"("sg_g1")");
        kit::Value group{{"groupID", "g1"},
                         {"groupName", name.toStdString()},
                         {"memberCount", 5},
                         {"notification", notice.toStdString()}};
        kit::Value groups = kit::Value::array();
        groups.push_back(group);
        answer("getGroupsInfo", FakeImCore::sync, 0, asJsonText(groups.dump()));
        std::vector<chatcore::Message> history;
        for (int i = 0; i < nicknames.size(); ++i)
            history.push_back(groupText("h" + std::to_string(i), "u" + std::to_string(i + 2),
                                        nicknames[i], nicknames[i], i));
        answer("getAdvancedHistoryMessageList", FakeImCore::sync, 0, pageOf(history));
        open("g1", QString(""), QString("g1"));
    }

    // In a child process: opens the group chat with `text` for every name within 4 GB of address
    // space and draws it. Ends with 0 once a sender's name is on screen.
    [[noreturn]] void openAndExit(const QString &text) {
        constexpr rlim_t kLimit = rlim_t{4} << 30;
        const rlimit limit{kLimit, kLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        openGroup(text, text, {text, text + " 2"});
        page->grab();
        const bool named = page->findChild<QLabel *>("senderName") != nullptr;
        // No destructors run after _exit: the session's folder goes by hand.
        dir.remove();
        _exit(named ? 0 : 4);
    }
};

TEST_F(HostileTextTest, TheGroupChatShowsNamesNoticeAndMessagesAsTyped) {
    const QStringList texts = hostileTexts();
    for (const QString &t : texts) {
        SCOPED_TRACE(t.toStdString());
        openGroup(t, t, {t, t + " 2"});
        EXPECT_EQ(labelText("ChatTitle"), t);
        EXPECT_GE(expectShownAsTyped(page.get(), {t}), 2) << "the two senders' names";
        snapshot("chat_hostile_" + QString::number(texts.indexOf(t)));
        page.reset();
        settle();
    }
}

bool underAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The fault itself: a nickname `<img src="/dev/zero">` drawn as rich text reads that device until
// memory runs out. In a process held to a few GB of address space, opening the group chat must
// end normally. The address sanitizer reserves terabytes of shadow memory, so no such limit can
// hold there: the test runs in the build without sanitizers (under valgrind, whose child process
// runs natively).
TEST_F(HostileTextTest, APictureInANicknameReadsNoDevice) {
    if (underAddressSanitizer())
        GTEST_SKIP() << "the address sanitizer leaves no room for an address-space limit; this "
                        "runs in the build without sanitizers (ctest -L memcheck in build/plain)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString zero = QStringLiteral("<img src=\"/dev/zero\">");
    EXPECT_EXIT(openAndExit(zero), ::testing::ExitedWithCode(0), "");
}

} // namespace
