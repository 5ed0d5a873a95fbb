// What text bubbles show of translations, with the user's consent to machine translation.
#include "app/chat/rows/text_bubble.h"
#include "app/config.h"
#include "app/translation/ai_consent.h"
#include "rows_fixture.h"

#include "testing/loopback_server.h"
#include "testing/run_task.h"

#include <QLabel>

namespace rows_test {
namespace {

// Builds text bubbles while the user's consent to machine translation is on, and checks which of
// them show a translation or offer to make one. The setup points the translator address at a local
// server, signs in with a token, sets the reader's language to Chinese and loads an accepted
// consent from a scripted reply. Each test then puts one message in the host and reads the
// bubble's label and fields. Stored translations and translate states are both keyed by "s_" plus
// the message id, and have to be in the host before the bubble is built.
class RowTranslationTest : public RowsFixture {
protected:
    void SetUp() override {
        RowsFixture::SetUp();
        sarn::Config::Endpoints e = sarn::Config::builtIn();
        e.translatorApi = server.baseUrl();
        sarn::Config::setEndpointsForTest(e);
        sarn::ImService::I().imToken = QStringLiteral("tok");
        sarn::ImService::I().lang = QStringLiteral("zh");
        // Drops a consent object left by an earlier test, so the one loaded below starts without
        // its state.
        sarn::Services::I().drop<sarn::AiConsent>();
        // The reply has to be in place before load() asks for it.
        server.on("GET", QStringLiteral("/v1/me/translation-consent"),
                  testing_support::ScriptedReply::json(200, kit::Value{{"version", "v1"},
                                                                       {"providers", {"Model A"}},
                                                                       {"decided", true},
                                                                       {"accepted", true}}));
        testing_support::runTask(sarn::AiConsent::I().load());
        // Stops here when consent is not on; otherwise the cases that expect nothing to be shown
        // would pass for the wrong reason.
        ASSERT_TRUE(sarn::AiConsent::I().enabled());
    }
    void TearDown() override {
        sarn::Services::I().drop<sarn::AiConsent>();
        sarn::ImService::I().imToken.clear();
        sarn::Config::resetForTest();
        RowsFixture::TearDown();
    }
    sarn::TextBubble *bubbleFor(Message m) {
        host->messages = {std::move(m)};
        return row(0)->findChild<sarn::TextBubble *>();
    }
    // Relies on msg() having filled the text element for type 101, as it is written to without a
    // check.
    static Message text(const std::string &id, const std::string &sender, const char *content) {
        Message m = msg(id, sender, 101);
        m.textElem->content = content;
        return m;
    }

    testing_support::LoopbackServer server;
};

// Asking is offered only for another person's foreign text that has no translation yet. For own
// text and for text already in the reader's language a stored translation exists and must still
// stay hidden.
TEST_F(RowTranslationTest, WhatIsShownAndWhatMayBeAsked) {
    const struct {
        const char *name;
        Message message;
        bool haveTranslation;
        bool showsTranslation, offersTranslate;
    } cases[] = {
        {"another's foreign text, translated", text("a", "peer", "good morning everyone"), true,
         true, false},
        {"another's foreign text, not yet", text("b", "peer", "good morning everyone"), false,
         false, true},
        {"another's text in the reader's language", text("c", "peer", "大家早上好"), true, false,
         false},
        {"emoji only", text("d", "peer", "😀"), false, false, false},
        {"own text", text("e", "me", "good morning everyone"), true, false, false},
    };
    for (const auto &c : cases) {
        host->translations.clear();
        if (c.haveTranslation)
            host->translations[QString::fromStdString("s_" + *c.message.clientMsgID)] =
                QStringLiteral("大家早上好");
        auto *bubble = bubbleFor(c.message);
        ASSERT_NE(bubble, nullptr) << c.name;
        EXPECT_EQ(bubble->translationLabel() != nullptr, c.showsTranslation) << c.name;
        // The callback itself is the offer: an empty one means that the bubble has nothing to ask
        // for.
        EXPECT_EQ(bool(bubble->fields().onTranslate), c.offersTranslate) << c.name;
    }
    host->translations.clear();
    auto *bubble = bubbleFor(text("b", "peer", "good morning everyone"));
    bubble->fields().onTranslate();
    // The host is handed the message id "b", not the key "s_b" used for the stored translations.
    EXPECT_EQ(host->translates, std::vector<std::string>{"b"});
}

TEST_F(RowTranslationTest, TheTranslateStateReachesTheBubble) {
    host->states[QStringLiteral("s_a")] = 2;
    auto *bubble = bubbleFor(text("a", "peer", "good morning everyone"));
    EXPECT_EQ(bubble->fields().transState, 2);
}

} // namespace
} // namespace rows_test
