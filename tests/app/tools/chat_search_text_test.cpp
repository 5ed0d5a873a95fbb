#include "app/config.h"
#include "app/services.h"
#include "app/signed_in.h"
#include "app/stores/sent_files.h"
#include "app/tools/search_rows.h"
#include "app/tools/search_text.h"

#include "testing/fake_prefs.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace {

using sarn::highlightMarks;

// The marks as a string: '^' under a marked unit, '.' under a plain one.
std::string pattern(const QString &text, const QStringList &words) {
    std::string out;
    for (bool m : highlightMarks(text, words))
        out += m ? '^' : '.';
    return out;
}

TEST(SearchText, WordsAreTrimmedLowerCasedAndSplitAtWhiteSpace) {
    EXPECT_EQ(sarn::searchWords("  Foo   BAR\tbaz \n"), (QStringList{"foo", "bar", "baz"}));
    EXPECT_TRUE(sarn::searchWords(" \t ").isEmpty());
    EXPECT_TRUE(sarn::searchWords("").isEmpty());
}

TEST(SearchText, HighlightMarksOccurrencesOnTheOriginalText) {
    struct Case {
        QString text;
        QStringList words;
        std::string marks;
    };
    const Case cases[] = {
        {"aaaa", {"aa"}, "^^^^"}, // two occurrences that do not overlap
        {"aaa", {"aa"}, "^^."},   // the second search starts after the first occurrence
        {"Hello hello", {"hello"}, "^^^^^.^^^^^"},
        {"Report 2024.PDF", {"pdf", "report"}, "^^^^^^......^^^"},
        {"abc", {"x"}, "..."},
        {"abc", {}, "..."},
        {"", {"a"}, ""},
        // "İ" lower-cases to two units ("i" and a combining dot): offsets found in the lower-cased
        // copy would land one unit to the right for every "İ" before the hit.
        {QString::fromUtf8("İİab"), {"ab"}, "..^^"},
        {QString::fromUtf8("xİy"), {QString::fromUtf8("i̇")}, ".^."},
        {QString::fromUtf8("İ"), {"i"}, "^"}, // a partial match marks the whole character
        // A character outside the basic plane is two units; both are marked.
        {QString::fromUtf8("a😀b"), {QString::fromUtf8("😀")}, ".^^."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pattern(c.text, c.words), c.marks)
            << c.text.toStdString() << " / " << c.words.join('|').toStdString();
}

TEST(SearchText, FileNamesNeedEveryWord) {
    struct Case {
        const char *name;
        const char *search;
        bool found;
    };
    const Case cases[] = {
        {"Report 2024.PDF", "pdf report", true},
        {"Report 2024.PDF", "report pdf", true},
        {"Report 2024.PDF", "pdf invoice", false},
        {"Report 2024.PDF", "  ", true}, // no words: every file
        {"", "pdf", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sarn::nameHasAllWords(c.name, sarn::searchWords(c.search)), c.found)
            << c.name << " / " << c.search;
}

TEST(SearchText, SearchableTextByType) {
    chatcore::Message text;
    text.contentType = 101;
    text.textElem = chatcore::TextElem{};
    text.textElem->content = "hi";
    chatcore::Message quote;
    quote.contentType = 114;
    quote.quoteElem = chatcore::QuoteElem{};
    quote.quoteElem->text = "re";
    chatcore::Message other = text;
    other.contentType = 102;
    EXPECT_EQ(sarn::searchableText(text), "hi");
    EXPECT_EQ(sarn::searchableText(quote), "re");
    EXPECT_EQ(sarn::searchableText(other), "") << "a picture has no text even with a text element";
    EXPECT_EQ(sarn::fileNameOf(text), "");
}

// Local paths carried in a message lead to a file only when this device created them for that
// message; otherwise the cell falls back to the address, and only to one of the service's.
TEST(SearchText, ThumbnailsReadOnlyFilesMadeHereAndAddressesOfTheService) {
    sarn::SignedIn::I().userID = QStringLiteral("me");
    sarn::Services::I().drop<sarn::SentFiles>();
    testing_support::FakePrefs prefs;
    prefs.install();
    sarn::Config::Endpoints e = sarn::Config::builtIn();
    e.baseDomain = QStringLiteral("files.example");
    sarn::Config::setEndpointsForTest(e);

    const auto picture = [](const char *id, const char *path, const char *snapshot,
                            const char *source) {
        chatcore::Message m;
        m.contentType = 102;
        m.clientMsgID = id;
        m.sendID = "me";
        m.pictureElem = chatcore::PictureElem{};
        m.pictureElem->sourcePath = path;
        if (snapshot) {
            m.pictureElem->snapshotPicture = chatcore::PictureInfo{};
            m.pictureElem->snapshotPicture->url = snapshot;
        }
        m.pictureElem->sourcePicture = chatcore::PictureInfo{};
        m.pictureElem->sourcePicture->url = source;
        return m;
    };
    // This device sent "made" with the picture /home/ann/p.png (and the two share paths).
    for (const char *path :
         {"/home/ann/p.png", "\\\\server\\share\\p.png", "//server/share/p.png", "p.png"})
        testing_support::runTask(sarn::SentFiles::I().remember(picture("made", path, "", "")));

    const QString snap = "https://files.example/s.png";
    const QString src = "https://files.example/o.png";
    struct Case {
        const char *why;
        chatcore::Message message;
        std::optional<QString> local;
        QString url;
    };
    const Case cases[] = {
        {"made here", picture("made", "/home/ann/p.png", "https://files.example/s.png", "x"),
         QString("/home/ann/p.png"), snap},
        {"same path, another message (own sender id)",
         picture("other", "/home/ann/p.png", "https://files.example/s.png", "x"), std::nullopt,
         snap},
        {"a share",
         picture("made", "\\\\server\\share\\p.png", nullptr, "https://files.example/o.png"),
         std::nullopt, src},
        {"a share with slashes",
         picture("made", "//server/share/p.png", "", "https://files.example/o.png"), std::nullopt,
         src},
        {"a relative path, no address", picture("made", "p.png", nullptr, ""), std::nullopt, ""},
        {"an address elsewhere", picture("other", "", "https://tracker.test/s.png", ""),
         std::nullopt, ""},
        {"a loopback address", picture("other", "", nullptr, "http://127.0.0.1:8080/o.png"),
         std::nullopt, ""},
        {"plain http on the service is upgraded",
         picture("other", "", nullptr, "http://files.example/o.png"), std::nullopt, src},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const sarn::ThumbSource s = sarn::thumbSource(c.message);
        EXPECT_EQ(s.localPath, c.local);
        EXPECT_EQ(s.url, c.url);
        EXPECT_FALSE(s.video);
    }

    chatcore::Message video;
    video.contentType = 104;
    video.clientMsgID = "clip";
    video.videoElem = chatcore::VideoElem{};
    video.videoElem->snapshotPath = "/home/ann/v.jpg";
    video.videoElem->snapshotUrl = "https://files.example/v.jpg";
    EXPECT_EQ(sarn::thumbSource(video).localPath, std::nullopt);
    testing_support::runTask(sarn::SentFiles::I().remember(video));
    EXPECT_EQ(sarn::thumbSource(video).localPath, QString("/home/ann/v.jpg"));
    EXPECT_TRUE(sarn::thumbSource(video).video);
    EXPECT_EQ(sarn::thumbSource(video).url, QString("https://files.example/v.jpg"));

    sarn::Config::resetForTest();
    sarn::Services::I().drop<sarn::SentFiles>();
    sarn::SignedIn::I().userID.reset();
}

} // namespace
