#include "app/config.h"
#include "app/tools/search_rows.h"
#include "app/tools/search_text.h"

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

// Local paths carried in a message lead to a file only for the user's own messages; a peer's
// message falls back to its URL.
TEST(SearchText, ThumbnailsReadLocalPathsOnlyOfOwnMessages) {
    const auto picture = [](const char *path, const char *snapshot, const char *source) {
        chatcore::Message m;
        m.contentType = 102;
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
    const QString snap = "https://files.example/s.png";
    const QString src = "https://files.example/o.png";
    struct Case {
        chatcore::Message message;
        bool mine;
        std::optional<QString> local;
        QString url;
    };
    const Case cases[] = {
        {picture("/home/ann/p.png", "https://files.example/s.png", "https://files.example/o.png"),
         true, QString("/home/ann/p.png"), snap},
        {picture("/home/ann/p.png", "https://files.example/s.png", "https://files.example/o.png"),
         false, std::nullopt, snap},
        {picture("\\\\server\\share\\p.png", nullptr, "https://files.example/o.png"), true,
         std::nullopt, src},
        {picture("//server/share/p.png", "", "https://files.example/o.png"), true, std::nullopt,
         src},
        {picture("p.png", nullptr, ""), true, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        const sarn::ThumbSource s = sarn::thumbSource(c.message, c.mine);
        EXPECT_EQ(s.localPath, c.local) << *c.message.pictureElem->sourcePath << " " << c.mine;
        EXPECT_EQ(s.url, c.url.isEmpty() ? QString() : sarn::Config::secureUrl(c.url));
        EXPECT_FALSE(s.video);
    }

    chatcore::Message video;
    video.contentType = 104;
    video.videoElem = chatcore::VideoElem{};
    video.videoElem->snapshotPath = "/home/ann/v.jpg";
    video.videoElem->snapshotUrl = "https://files.example/v.jpg";
    EXPECT_EQ(sarn::thumbSource(video, true).localPath, QString("/home/ann/v.jpg"));
    EXPECT_EQ(sarn::thumbSource(video, false).localPath, std::nullopt);
    EXPECT_TRUE(sarn::thumbSource(video, false).video);
    EXPECT_EQ(sarn::thumbSource(video, false).url,
              sarn::Config::secureUrl("https://files.example/v.jpg"));
}

} // namespace
