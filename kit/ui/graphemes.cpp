/*
 * Splits, counts and trims text at the cluster boundaries QTextBoundaryFinder reports, so a
 * cluster made of several UTF-16 units is kept or dropped whole.
 */
#include "kit/ui/graphemes.h"

#include <QTextBoundaryFinder>

namespace kit {

QStringList graphemes(const QString &text) {
    QStringList out;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    // Each boundary ends one cluster and starts the next: boundaries 1 and 3 in a text of three
    // units give mid(0, 1) and mid(1, 2). An empty text gives no clusters.
    qsizetype start = 0;
    for (qsizetype end = f.toNextBoundary(); end != -1; end = f.toNextBoundary()) {
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

int graphemeCount(const QString &text) {
    int n = 0;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    while (f.toNextBoundary() != -1)
        ++n;
    return n;
}

QString firstGrapheme(const QString &text) {
    if (text.isEmpty()) return {};
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = f.toNextBoundary();
    return text.left(end == -1 ? text.size() : end);
}

QString dropLastGrapheme(const QString &text) {
    if (text.isEmpty()) return {};
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    f.toEnd();
    const qsizetype start = f.toPreviousBoundary();
    return text.left(start < 0 ? 0 : start);
}

} // namespace kit
