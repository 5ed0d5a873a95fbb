/*
 * Lays out one text in line boxes of a fixed height and answers questions about its size, its hit
 * positions and its words. Measuring avoids layout work by trying the known natural width, the
 * present layout and a short list of remembered line counts before it shapes the text again.
 * Drawing and hit tests read whatever layout is present, so ensure() has to run for the current
 * width before them. Changing the font or the formats clears that layout.
 */
#include "app/ui/text_lines.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace sarn {

namespace {

// Wide enough that no line wraps, small enough for the layout's 26.6 fixed-point widths.
constexpr qreal kUnwrapped = 16'000'000;
// Widths whose line count is remembered.
constexpr std::size_t kRememberedWidths = 8;

// QTextLayout breaks lines at the Unicode line separator, not at "\n". One character replaces one,
// so positions in the layout match those in the caller's text.
QString withLineSeparators(QString text) {
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return text;
}

} // namespace

TextLines::TextLines(const QString &text, const QFont &font, qreal lineBox)
    : _layout(withLineSeparators(text), font), _lineBox(lineBox) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout.setTextOption(option);
    _layout.setCacheEnabled(true);
}

void TextLines::setFont(const QFont &font) {
    if (font == _layout.font()) return;
    _layout.setFont(font);
    _layout.clearLayout();
    _laidWidth = 0;
    _natural = -1;
    _counts.clear();
}

void TextLines::setFormats(const QList<QTextLayout::FormatRange> &formats) {
    _layout.setFormats(formats);
    _layout.clearLayout();
    _laidWidth = 0;
}

bool TextLines::covers(int width) const {
    // With a natural width of 120, the unwrapped layout serves 120 and 500 but not 119, where a
    // line has to wrap. A layout made for 100 serves only 100.
    if (_laidWidth == kUnwrapped) return _natural >= 0 && width >= _natural;
    return _laidWidth > 0 && _laidWidth == std::max(width, 1);
}

void TextLines::layOut(qreal lineWidth) {
    _layout.beginLayout();
    int index = 0;
    qreal widest = 0;
    for (;;) {
        QTextLine line = _layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        const qreal glyphs = line.ascent() + line.descent();
        // Splits the spare height evenly: in a 20 pixel box, glyphs 16 high put the line with
        // index 2 at 2 * 20 + 2 = 42. Glyphs taller than the box give a negative offset and stick
        // out equally at both ends.
        line.setPosition(QPointF(0, index * _lineBox + (_lineBox - glyphs) / 2));
        widest = std::max(widest, line.naturalTextWidth());
        ++index;
    }
    _layout.endLayout();
    ++_layoutCount;
    _laidWidth = lineWidth;
    if (lineWidth == kUnwrapped) {
        _natural = qCeil(widest);
        _naturalLines = index;
    }
}

int TextLines::naturalWidth() {
    if (_natural < 0) layOut(kUnwrapped);
    return _natural;
}

int TextLines::heightOf(int lines) const {
    // A hair below a whole pixel is rounding noise of lines × lineBox, not another pixel.
    return qCeil(lines * _lineBox - 1e-3);
}

// May replace the present layout with one for this width, or answer from memory and leave a layout
// for another width in place. Either way, call ensure() again before drawing.
int TextLines::heightForWidth(int width) {
    width = std::max(width, 1);
    if (_natural >= 0 && width >= _natural) return heightOf(_naturalLines);
    if (covers(width)) return heightOf(_layout.lineCount());
    for (const auto &[w, count] : _counts)
        if (w == width) return heightOf(count);
    ensure(width);
    _counts.emplace_back(width, _layout.lineCount());
    // The entry added first goes when a ninth width arrives; looking a width up does not renew it.
    if (_counts.size() > kRememberedWidths) _counts.erase(_counts.begin());
    return heightOf(_layout.lineCount());
}

void TextLines::ensure(int width) {
    width = std::max(width, 1);
    if (covers(width)) return;
    // Once the natural width is known, any width at least as wide gets the unwrapped layout,
    // which then serves all such widths.
    layOut(_natural >= 0 && width >= _natural ? kUnwrapped : qreal(width));
}

int TextLines::lineAt(qreal y) const {
    const int lines = _layout.lineCount();
    if (lines == 0) return -1;
    return std::clamp(static_cast<int>(std::floor(y / _lineBox)), 0, lines - 1);
}

int TextLines::cursorAt(QPointF point) const {
    const int index = lineAt(point.y());
    if (index < 0) return 0;
    return _layout.lineAt(index).xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
}

int TextLines::charAt(QPointF point) const {
    if (point.y() < 0 || point.y() >= _layout.lineCount() * _lineBox) return -1;
    const int index = lineAt(point.y());
    if (index < 0) return -1;
    const QTextLine line = _layout.lineAt(index);
    const int at = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    if (at < line.textStart() || at >= line.textStart() + line.textLength()) return -1;
    const qreal a = line.cursorToX(at);
    const qreal b = line.cursorToX(at + 1);
    // xToCursor() picks the nearest character even for a point beside the line, so the point is
    // checked against the character's own edges. In right-to-left text the edge at `at` is the
    // right one, hence min and max.
    if (point.x() < std::min(a, b) || point.x() > std::max(a, b)) return -1;
    return at;
}

std::pair<int, int> TextLines::wordAt(int at) const {
    const QString &text = _layout.text();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(at);
    int start = at;
    // In "hello world", position 7 moves back to 6, while position 6 already starts a word and
    // stays; both end at 11. Without the test, 6 would slip back to the boundary before it.
    if (!finder.isAtBoundary() || !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        start = static_cast<int>(finder.toPreviousBoundary());
    finder.setPosition(at);
    int end = static_cast<int>(finder.toNextBoundary());
    if (start < 0) start = 0;
    if (end < 0) end = length();
    return {start, end};
}

QString TextLines::slice(int start, int end) const {
    QString part = _layout.text().mid(start, end - start);
    part.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    return part;
}

void TextLines::draw(QPainter *painter, const QList<QTextLayout::FormatRange> &selections,
                     const QRectF &clip) const {
    // Lines are drawn from the painter's origin, so a caller translates the painter to place the
    // text and gives hit test points relative to the same corner.
    _layout.draw(painter, QPointF(0, 0), selections, clip);
}

} // namespace sarn
