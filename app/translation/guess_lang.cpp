/*
 * Guesses a language from the script of a text and, for Latin letters, from short lists of common
 * words, then uses the guess to decide whether a reader needs a translation. `guessLang` runs the
 * script tests in a fixed order and stops at the first hit, so one Thai letter in an English
 * sentence makes it Thai. `needsTranslation` calls it only when no source language is given.
 */
#include "app/translation/guess_lang.h"

#include "app/signed_in.h"

#include <QSet>

namespace sarn {

namespace {

// Covers the ASCII letters and the accented ones up to U+00FF, such as é; a letter beyond, such as
// ł (U+0142), doesn't count.
bool isLatin(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c <= 0x00FF);
}
bool isBurmese(char16_t c) { return c >= 0x1000 && c <= 0x109F; }
bool isThai(char16_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
bool isChinese(char16_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

template <class Pred> bool any(const QString &text, Pred pred) {
    for (QChar c : text)
        if (pred(c.unicode())) return true;
    return false;
}

// Word letters after lower-casing: "a"-"z", U+00E0 to U+00FF and the apostrophe.
bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FF) || c == u'\'';
}

const QSet<QString> &dutchWords() {
    static const QSet<QString> words{
        "de",      "het",  "een",  "ik",  "je",    "jij",  "niet", "en",  "van", "dat",  "is",
        "op",      "te",   "voor", "met", "zijn",  "maar", "ook",  "dit", "wat", "hoe",  "dank",
        "bedankt", "goed", "ja",   "nee", "graag", "wij",  "we",   "ze",  "er",  "naar", "om"};
    return words;
}

const QSet<QString> &englishWords() {
    static const QSet<QString> words{
        "the",   "and",    "is",   "to",  "of", "in",   "you", "that", "it",  "for",  "on",
        "with",  "are",    "this", "be",  "i",  "we",   "not", "have", "can", "will", "thanks",
        "thank", "please", "ok",   "yes", "no", "what", "how", "my",   "your"};
    return words;
}

} // namespace

std::optional<QString> guessLang(const QString &text) {
    if (any(text, isBurmese)) return QStringLiteral("my");
    if (any(text, isThai)) return QStringLiteral("th");
    if (any(text, isChinese)) return QStringLiteral("zh");
    if (!any(text, isLatin)) return std::nullopt;

    const QString lower = text.toLower();
    int dutch = 0;
    int english = 0;
    qsizetype i = 0;
    while (i < lower.size()) {
        if (!isWordChar(lower[i].unicode())) {
            ++i;
            continue;
        }
        // Takes the longest run of word characters: "it's ok" gives `it's` and `ok`, and only `ok`
        // is in a list.
        qsizetype end = i;
        while (end < lower.size() && isWordChar(lower[end].unicode()))
            ++end;
        const QString word = lower.mid(i, end - i);
        // A word in both lists, such as "is" or "we", adds one to both counts and so doesn't tip
        // the result. "dank je, ok" counts 2 Dutch and 1 English and gives "nl".
        if (dutchWords().contains(word)) ++dutch;
        if (englishWords().contains(word)) ++english;
        i = end;
    }
    if (dutch == english) return std::nullopt;
    return dutch > english ? QStringLiteral("nl") : QStringLiteral("en");
}

bool needsTranslation(const QString &text, const std::optional<QString> &source,
                      const QString &readerLang) {
    if (source && !source->isEmpty()) return *source != readerLang;
    // `guessLang` gives none both for "123" and for a tie between Dutch and English. This check
    // tells them apart, so that only the second counts as needing translation.
    const bool hasLetters = any(
        text, [](char16_t c) { return isLatin(c) || isBurmese(c) || isThai(c) || isChinese(c); });
    if (!hasLetters) return false;
    const std::optional<QString> guess = guessLang(text);
    return !guess || *guess != readerLang;
}

bool needsTranslation(const QString &text, const std::optional<QString> &source) {
    return needsTranslation(text, source, SignedIn::I().lang);
}

} // namespace sarn
