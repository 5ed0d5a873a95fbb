/*
 * Runs one table of strings through counting, splitting, taking the first and dropping the last
 * grapheme, so all four must agree on where a cluster ends. Most rows put a cluster of several
 * code points beside another character, so that a cut in the wrong place shows in the count or in
 * the remainder.
 */
#include "kit/ui/graphemes.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *what;
    QString text;
    int count;
    QString first;
    QString withoutLast;
};

TEST(Graphemes, ClustersStayWhole) {
    const QString family = QString::fromUtf8("👨‍👩‍👧"); // joined with U+200D
    const QString thumb = QString::fromUtf8("👍🏽");
    const QString flag = QString::fromUtf8("🇹🇭");
    const QString keycap = QString::fromUtf8("1️⃣");
    const QString heart = QString::fromUtf8("❤️");
    const QString eAcute = QString::fromUtf8("e\u0301");
    const QString thai = QString::fromUtf8("กำ");                // consonant and sara am
    const QString burmese = QString::fromUtf16(u"\u1000\u102D"); // ka with a vowel sign
    // In the "zwj family" row the family alone is five code points, yet family, a, family counts
    // 3, and dropping the last leaves family and a.
    const Case cases[] = {
        {"empty", "", 0, "", ""},
        {"letters", "abc", 3, "a", "ab"},
        {"chinese", QString::fromUtf8("你好"), 2, QString::fromUtf8("你"), QString::fromUtf8("你")},
        {"surrogate pair", QString::fromUtf8("😀x"), 2, QString::fromUtf8("😀"),
         QString::fromUtf8("😀")},
        {"zwj family", family + "a" + family, 3, family, family + "a"},
        {"skin tone", "x" + thumb, 2, "x", "x"},
        {"flag", flag + flag, 2, flag, flag},
        {"keycap", keycap, 1, keycap, ""},
        {"variation selector", heart + "!", 2, heart, heart},
        {"combining mark", eAcute + "f", 2, eAcute, eAcute},
        {"thai", thai, 1, thai, ""},
        {"burmese", burmese, 1, burmese, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kit::graphemeCount(c.text), c.count);
        EXPECT_EQ(kit::graphemes(c.text).size(), c.count);
        // Joining the pieces must give back the text, so no code unit is lost or repeated.
        EXPECT_EQ(kit::graphemes(c.text).join(QString()), c.text);
        EXPECT_EQ(kit::firstGrapheme(c.text), c.first);
        EXPECT_EQ(kit::dropLastGrapheme(c.text), c.withoutLast);
    }
}

} // namespace
