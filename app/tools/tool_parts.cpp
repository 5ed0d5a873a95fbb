/*
 * Builds a search field, a label with a line limit and a painted switch. The field and the switch
 * are set up once in their constructors, while the label does its work on resize, where the width
 * it gets decides how the text is broken and cut. The whole text stays in `_full`, so a new width
 * is fitted from the original and not from an already cut version.
 */
#include "app/tools/tool_parts.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace sarn {

namespace {

constexpr int kSearchIcon = 18;
constexpr int kSwitchWidth = 44;
constexpr int kSwitchHeight = 26;
const QColor kSwitchOff{0xFFC9D1CEu};

} // namespace

SearchField::SearchField(const QString &hint, QWidget *parent) : QLineEdit(parent) {
    setPlaceholderText(hint);
    setClearButtonEnabled(true);
    setFixedHeight(38);
    addAction(QIcon(iconPixmap(IconKind::search, kSearchIcon, colors::textSecondary,
                               devicePixelRatioF())),
              QLineEdit::LeadingPosition);
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 10px; "
                                 "font-size: 14px; padding: 0 8px; }")
                      .arg(colors::pageBackground.name()));
}

ElidedLabel::ElidedLabel(QString text, int maxLines, QWidget *parent)
    : kit::PlainLabel(parent), _full(std::move(text)), _maxLines(maxLines) {
    setWordWrap(false);
    kit::setPlainToolTip(this, _full);
    setText(_full);
    // An explicit minimum replaces the one QLabel derives from its text, so a layout can make the
    // label narrower than its content.
    setMinimumWidth(1);
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit() {
    const int width = contentsRect().width();
    // The second check also stops a repeat when the `setText` below leads to another resize at the
    // same width.
    if (width <= 0 || width == _fittedWidth) return;
    _fittedWidth = width;
    QTextLayout layout(_full, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // `lines` holds the finished lines, so size + 1 is the number of the current one: with
        // `_maxLines` 2 and one line stored, 1 + 1 == 2 and this line is the last.
        if (lines.size() + 1 == _maxLines) {
            // The last line allowed takes the rest of the text, cut to fit.
            const QString rest = _full.mid(line.textStart()).simplified();
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << _full.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    const QString shown = lines.join(QLatin1Char('\n'));
    if (shown != text()) setText(shown);
}

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kSwitchWidth, kSwitchHeight);
}

QSize ToggleSwitch::sizeHint() const { return {kSwitchWidth, kSwitchHeight}; }

void ToggleSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? colors::brand : kSwitchOff);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The inset track is 42 by 24, so the knob is 20 wide with a gap of 2. Its left edge is at 1 +
    // 2 = 3 when off and at 43 - 2 - 20 = 21 when on.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

} // namespace sarn
