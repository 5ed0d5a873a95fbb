#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <vector>

class QPainter;

namespace sarn {

// The lines of one text laid out in one font, wrapped at word boundaries and inside words longer
// than a line, with line breaks of the text kept. Every line box is `lineBox` pixels high and
// its glyphs (ascent plus descent) sit centred in it, so the text is exactly
// lineCount × lineBox high, whatever the font's own line spacing.
//
// Laying out shapes the whole text, which is the costly part: it runs at most once per width.
// The line count of each width asked for is remembered, and a layout made without wrapping
// (for the natural width) also serves every width at least that wide.
class TextLines {
public:
    // `text` as the user wrote it: "\n" breaks a line.
    TextLines(const QString &text, const QFont &font, qreal lineBox);

    void setFont(const QFont &font);
    QFont font() const { return _layout.font(); }
    // Character formats over ranges of the text (for example the links); none by default.
    void setFormats(const QList<QTextLayout::FormatRange> &formats);

    qreal lineBox() const { return _lineBox; }
    // The width of the longest line, unwrapped, rounded up to a whole pixel.
    int naturalWidth();
    // The height of the text at `width`: the line count × the line box, rounded up.
    int heightForWidth(int width);
    // Lays the text out at `width` for drawing and hit tests, unless it already is.
    void ensure(int width);
    int lineCount() const { return _layout.lineCount(); }

    // The cursor position (0 … length) nearest to `point`, between characters.
    int cursorAt(QPointF point) const;
    // The index of the character drawn under `point`, or -1 when the point is on no character.
    int charAt(QPointF point) const;
    // The word around the position `at`: the start and the end.
    std::pair<int, int> wordAt(int at) const;
    // The text in [start, end), line breaks as "\n".
    QString slice(int start, int end) const;
    int length() const { return static_cast<int>(_layout.text().size()); }

    // Draws the laid-out lines that meet `clip` (all for an empty one) with the painter's pen
    // as the text colour.
    void draw(QPainter *painter, const QList<QTextLayout::FormatRange> &selections,
              const QRectF &clip = {}) const;

    // How many times the text was laid out (shaped into lines) so far.
    int layoutCount() const { return _layoutCount; }

private:
    void layOut(qreal lineWidth);
    int heightOf(int lines) const;
    int lineAt(qreal y) const;
    bool covers(int width) const;

    QTextLayout _layout;
    qreal _lineBox;
    // The width of the present layout; 0 for none, kUnwrapped for the natural layout.
    qreal _laidWidth = 0;
    int _natural = -1;
    // The line count of the unwrapped text, valid with `_natural`.
    int _naturalLines = 0;
    // Line counts of the widths asked for, most recent last.
    std::vector<std::pair<int, int>> _counts;
    int _layoutCount = 0;
};

} // namespace sarn
