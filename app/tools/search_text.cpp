/*
 * Splits a query into lower-cased words and matches them, ignoring case, against message texts and
 * file names. highlightMarks() searches a lower-cased copy and maps each hit back to the original
 * through Folded, because lower-casing may change a text's length. The matching functions expect
 * words as searchWords() returns them.
 */
#include "app/tools/search_text.h"

#include <QRegularExpression>

namespace sarn {

namespace {

constexpr std::int64_t kText = 101;
constexpr std::int64_t kQuote = 114;

// The lower-cased `text` and, for each of its units, the index in `text` of the character it
// came from.
struct Folded {
    QString text;
    std::vector<qsizetype> origin;
};

// For "A", a surrogate pair and "b", origin becomes 0, 1, 1, 3.
Folded fold(const QString &text) {
    Folded out;
    out.origin.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype width =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
        // A surrogate pair is lower-cased as a whole, since half of one has no case mapping.
        const QString lower = text.mid(i, width).toLower();
        out.text += lower;
        for (qsizetype k = 0; k < lower.size(); ++k)
            out.origin.push_back(i);
        i += width;
    }
    return out;
}

// The end (exclusive) in the original text of the character that folded unit `unit` came from.
qsizetype originEnd(const QString &text, const Folded &folded, qsizetype unit) {
    const qsizetype start = folded.origin[unit];
    const bool pair = text.at(start).isHighSurrogate() && start + 1 < text.size() &&
                      text.at(start + 1).isLowSurrogate();
    return start + (pair ? 2 : 1);
}

} // namespace

// "  Foo BAR " gives "foo" and "bar"; blank text gives an empty list.
QStringList searchWords(const QString &text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.trimmed().toLower().split(space, Qt::SkipEmptyParts);
}

std::vector<bool> highlightMarks(const QString &text, const QStringList &words) {
    std::vector<bool> marks(std::size_t(text.size()), false);
    if (words.isEmpty() || text.isEmpty()) return marks;
    const Folded folded = fold(text);
    for (const QString &word : words) {
        if (word.isEmpty()) continue;
        qsizetype at = folded.text.indexOf(word);
        while (at >= 0) {
            // The hit's last unit, not the one after it, is mapped back, so a hit at the very end
            // stays in range.
            const qsizetype last = at + word.size() - 1;
            const qsizetype from = folded.origin[at];
            const qsizetype to = originEnd(text, folded, last);
            for (qsizetype k = from; k < to; ++k)
                marks[std::size_t(k)] = true;
            // Hits of one word do not overlap: "aa" in "aaa" marks only the first two characters.
            at = folded.text.indexOf(word, at + word.size());
        }
    }
    return marks;
}

// An empty word list matches every name.
bool nameHasAllWords(const QString &name, const QStringList &words) {
    const QString lower = name.toLower();
    for (const QString &word : words)
        if (!lower.contains(word)) return false;
    return true;
}

QString searchableText(const chatcore::Message &m) {
    const std::int64_t type = m.contentType.value_or(0);
    if (type == kText && m.textElem)
        return QString::fromStdString(m.textElem->content.value_or(std::string()));
    if (type == kQuote && m.quoteElem)
        return QString::fromStdString(m.quoteElem->text.value_or(std::string()));
    // Other types, and a message lacking its element, have no text to search.
    return {};
}

QString fileNameOf(const chatcore::Message &m) {
    return m.fileElem ? QString::fromStdString(m.fileElem->fileName.value_or(std::string()))
                      : QString();
}

} // namespace sarn
