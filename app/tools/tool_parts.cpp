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

QPixmap toolIconPixmap(ToolIcon kind, int size, const QColor &color, qreal dpr) {
    return paintedIcon(size, dpr, [&](QPainter &p) {
        QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (kind) {
        case ToolIcon::search:
            p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
            p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
            break;
        case ToolIcon::bin:
            p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
            p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
            p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
            p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
            p.drawRoundedRect(QRectF(6, 6.5, 12, 14), 2, 2);
            p.drawLine(QPointF(10, 10), QPointF(10, 17));
            p.drawLine(QPointF(14, 10), QPointF(14, 17));
            break;
        case ToolIcon::play: {
            QPainterPath tri;
            tri.moveTo(8, 5);
            tri.lineTo(19, 12);
            tri.lineTo(8, 19);
            tri.closeSubpath();
            p.setBrush(color);
            p.drawPath(tri);
            break;
        }
        case ToolIcon::pause:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(7, 5, 3.5, 14), 1, 1);
            p.drawRoundedRect(QRectF(13.5, 5, 3.5, 14), 1, 1);
            break;
        }
    });
}

SearchField::SearchField(const QString &hint, QWidget *parent) : QLineEdit(parent) {
    setPlaceholderText(hint);
    setClearButtonEnabled(true);
    setFixedHeight(38);
    addAction(QIcon(toolIconPixmap(ToolIcon::search, kSearchIcon, colors::textSecondary,
                                   devicePixelRatioF())),
              QLineEdit::LeadingPosition);
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 10px; "
                                 "font-size: 14px; padding: 0 8px; }")
                      .arg(colors::pageBackground.name()));
}

ElidedLabel::ElidedLabel(QString text, int maxLines, QWidget *parent)
    : QLabel(parent), _full(std::move(text)), _maxLines(maxLines) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setToolTip(_full);
    setText(_full);
    setMinimumWidth(1);
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit() {
    const int width = contentsRect().width();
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
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

} // namespace sarn
