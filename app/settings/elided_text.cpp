/*
 * Wraps a text to the widget's width and paints it line by line. The line breaking is done in
 * linesAt, which both the height calculation and the painting call, so the reserved height matches
 * what is drawn.
 */
#include "app/settings/elided_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace sarn {

ElidedText::ElidedText(QString text, int maxLines, QWidget *parent)
    : QWidget(parent), _text(std::move(text)), _maxLines(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedText::setText(const QString &text) {
    _text = text;
    updateGeometry();
    update();
}

QStringList ElidedText::linesAt(int width) const {
    QStringList out;
    if (_text.isEmpty() || width <= 0) return out;
    const QFontMetrics fm(font());
    QTextLayout layout(_text, font());
    QTextOption option;
    // A word longer than the line breaks anywhere rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // With a limit of 2, the first pass adds a wrapped line and the second, at size 1, takes
    // everything left; a limit of 1 elides at once.
    while (out.size() < _maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int start = line.textStart();
        if (out.size() == _maxLines - 1) {
            // The last line takes the rest, cut with "…" when it does not fit.
            out << fm.elidedText(_text.mid(start).simplified(), Qt::ElideRight, width);
            break;
        }
        out << _text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

int ElidedText::heightForWidth(int width) const {
    // Empty text or a width of 0 gives no lines, yet one line's height is still kept.
    const int lines = std::max<qsizetype>(1, linesAt(width).size());
    return lines * QFontMetrics(font()).lineSpacing();
}

QSize ElidedText::sizeHint() const {
    // The floor of 100 keeps a very narrow current width from yielding a needlessly tall hint.
    const int w = std::max(width(), 100);
    return {QFontMetrics(font()).horizontalAdvance(_text), heightForWidth(w)};
}

QSize ElidedText::minimumSizeHint() const { return {1, QFontMetrics(font()).lineSpacing()}; }

void ElidedText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QFontMetrics fm(font());
    // drawText places the baseline at y, so the first line starts one ascent down.
    int y = fm.ascent();
    for (const QString &line : linesAt(width())) {
        p.drawText(0, y, line);
        y += fm.lineSpacing();
    }
}

} // namespace sarn
