/*
 * Checks, mostly from tables of cases, how the language of a message is guessed, when a reader
 * needs a translation, how a translation payload is parsed and how the store answers for a
 * message. The guess feeds the decision: needsTranslation() goes by a stored source language first
 * and falls back to guessLang(). The reader's language is either passed in or taken from
 * ImService, which is shared by the whole process.
 */
#include "app/session/im_service.h"
#include "app/translation/guess_lang.h"
#include "app/translation/translation_payload.h"
#include "app/translation/translation_store.h"

#include <gtest/gtest.h>

namespace sarn {
namespace {

// A lang of nullopt means that no guess is made, which is different from a wrong guess.
struct GuessCase {
    const char *name;
    const char *text;
    std::optional<QString> lang;
};

TEST(GuessLang, ScriptsAndCommonWords) {
    // Script goes before words: Thai text stays "th" despite "thank you please". Otherwise the
    // listed words of each language are counted and the larger count wins, so "ja ja ja the" is
    // three Dutch hits against one English. "is we" counts equally for both and gives no guess.
    const GuessCase cases[] = {
        {"digits and emoji", "123 😀 !!", std::nullopt},
        {"empty", "", std::nullopt},
        {"Burmese", "မင်္ဂလာပါ", "my"},
        {"Burmese beats Thai", "สวัสดี မင်္ဂလာပါ", "my"},
        {"Thai with English words", "สวัสดี thank you please", "th"},
        {"Thai beats Chinese", "你好 สวัสดี", "th"},
        {"Chinese with a brand name", "我在用 iPhone and the app", "zh"},
        {"English", "Thanks, I will send it to you", "en"},
        {"Dutch", "Dank je, ik kom graag naar de les", "nl"},
        {"E 4 against D 1 (is)", "This is what you", "en"},
        {"only the shared words", "is we", std::nullopt},
        {"repeats count", "ja ja ja the", "nl"},
        {"no listed word", "Bonjour mes amis", std::nullopt},
        {"upper case counts", "THE AND YOU", "en"},
        {"Latin-1 letters make words", "één voor wij", "nl"},
        {"apostrophe joins a word", "it's", std::nullopt},
        {"only Latin-1 letters", "ÀÉÎ", std::nullopt},
    };
    for (const GuessCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guessLang(QString::fromUtf8(c.text)), c.lang);
    }
}

TEST(NeedsTranslation, SourceThenScriptThenGuess) {
    struct Case {
        const char *name;
        const char *text;
        std::optional<QString> source;
        const char *reader;
        bool needed;
    };
    // The first row is Dutch text stored as "en", and the stored source wins. Text without letters
    // never needs translation, whereas "is we" has letters but no guess and is translated for any
    // reader: when unsure, translate.
    const Case cases[] = {
        {"stored source equals reader", "Dank je wel, goed", "en", "en", false},
        {"stored source differs", "hello", "nl", "en", true},
        {"empty source falls back to the guess", "hello you", "", "en", false},
        {"digits and emoji never", "42 👍", std::nullopt, "zh", false},
        {"guess equals reader", "你好", std::nullopt, "zh", false},
        {"guess differs", "你好", std::nullopt, "en", true},
        {"no guess always", "is we", std::nullopt, "en", true},
        {"no guess always, any reader", "is we", std::nullopt, "nl", true},
        {"Dutch for a Dutch reader", "ik ben er", std::nullopt, "nl", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(needsTranslation(QString::fromUtf8(c.text), c.source, c.reader), c.needed);
    }
}

TEST(NeedsTranslation, ReadsTheSessionLanguage) {
    // Without a source and a reader, the reader's language comes from the session.
    ImService::I().lang = "en";
    EXPECT_FALSE(needsTranslation("thanks for the file"));
    ImService::I().lang = "th";
    EXPECT_TRUE(needsTranslation("thanks for the file"));
    // The session outlives this test, so it is not left at "th".
    ImService::I().lang = "zh";
}

TEST(TranslationPayload, Parsing) {
    // A translation that is a number is kept as text: 7 becomes "7".
    const auto p = TranslationPayload::tryParse(
        R"({"type":"translation","origin":"srv1","source":"zh","translations":{"en":"Hi","th":7}})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->origin, "srv1");
    EXPECT_EQ(p->source, "zh");
    EXPECT_EQ(p->translations, (std::map<QString, QString>{{"en", "Hi"}, {"th", "7"}}));

    // A null source reads as no source, and an empty set of translations is still a valid payload.
    const auto noSource = TranslationPayload::tryParse(
        R"({"type":"translation","origin":"o","source":null,"translations":{}})");
    ASSERT_TRUE(noSource);
    EXPECT_EQ(noSource->source, std::nullopt);

    // One bad field drops the whole payload. Unlike a translation, a source or an origin that is a
    // number is not turned into text.
    const char *dropped[] = {
        "not json",
        R"(["type","translation"])",
        R"({"type":"call","origin":"o","translations":{}})",
        R"({"origin":"o","translations":{}})",
        R"({"type":"translation","origin":5,"translations":{}})",
        R"({"type":"translation","origin":"o"})",
        R"({"type":"translation","origin":"o","translations":["x"]})",
        R"({"type":"translation","origin":"o","source":1,"translations":{}})",
    };
    for (const char *d : dropped) {
        SCOPED_TRACE(d);
        EXPECT_EQ(TranslationPayload::tryParse(d), std::nullopt);
    }
}

TEST(TranslationStore, LooksUpAndReplaces) {
    TranslationStore store;
    EXPECT_EQ(store.sourceOf("m1"), std::nullopt);
    EXPECT_EQ(store.textFor("m1", "en"), std::nullopt);

    store.add({"m1", "zh", {{"en", "Hello"}, {"th", "สวัสดี"}}});
    EXPECT_EQ(store.sourceOf("m1"), "zh");
    EXPECT_EQ(store.textFor("m1", "en"), "Hello");
    EXPECT_EQ(store.textFor("m1", "nl"), std::nullopt);

    // The same id again, now with English as the source: "th" is gone, and "en" yields nothing
    // although the new payload holds an English text.
    store.add({"m1", "en", {{"zh", "你好"}, {"en", "Hello"}}});
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.sourceOf("m1"), "en");
    EXPECT_EQ(store.textFor("m1", "th"), std::nullopt) << "the earlier payload is replaced whole";
    EXPECT_EQ(store.textFor("m1", "en"), std::nullopt) << "the original is already English";
    EXPECT_EQ(store.textFor("m1", "zh"), QString::fromUtf8("你好"));
}

} // namespace
} // namespace sarn
