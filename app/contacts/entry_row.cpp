/*
 * Provides the painted and styled pieces that directory screens are put together from. EntryRow
 * draws itself from a tile made by tintedTile and a background chosen by its hover and pressed
 * state, while QAbstractButton supplies the click handling. The divider and search field are
 * ordinary widgets wrapped in a holder whose layout margins give the spacing.
 */
#include "app/contacts/entry_row.h"

#include "app/ui/theme.h"
#include "app/ui/icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace sarn {

QPixmap tintedTile(IconKind icon, int size, qreal dpr) {
    // The pixmap is sized in device pixels and then given its ratio, so the painter works in
    // logical units: size 36 at ratio 2 allocates 72 by 72 pixels but is drawn on as 36 by 36.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sq;
    sq.addRoundedRect(QRectF(0, 0, size, size), size * 0.28, size * 0.28);
    p.fillPath(sq, colors::paleGreen);
    // Integer arithmetic: a 36 pixel tile gets a 21 pixel icon at offset 7, leaving 8 on the far
    // sides.
    const int inner = size * 6 / 10;
    p.drawPixmap((size - inner) / 2, (size - inner) / 2,
                 iconPixmap(icon, inner, colors::brand, dpr));
    return pm;
}

EntryRow::EntryRow(IconKind icon, const QString &label, const QString &objectName, QWidget *parent)
    : QAbstractButton(parent), _icon(icon) {
    setObjectName(objectName);
    setText(label);
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void EntryRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_hover || isDown()) p.fillRect(rect(), colors::pageBackground);
    // The tile is made anew on each paint, so it follows the device ratio when the window moves to
    // another screen.
    p.drawPixmap(16, (height() - kTile) / 2, tintedTile(_icon, kTile, devicePixelRatioF()));
    QFont f = font();
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(colors::text);
    // The label starts at 16 + 36 + 12 = 64 and keeps 16 free on the right: a 240 wide row leaves
    // it 160. The clamp stops a row narrower than 80 from giving a negative width.
    const QRect textRect(kTextLeft, 0, std::max(0, width() - kTextLeft - 16), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, textRect.width()));
}

void EntryRow::enterEvent(QEnterEvent *event) {
    _hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EntryRow::leaveEvent(QEvent *event) {
    _hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QWidget *dividerLine(int indent, QWidget *parent) {
    auto *holder = new QWidget(parent);
    holder->setFixedHeight(1);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(indent, 0, 0, 0);
    auto *line = new QWidget(holder);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colors::divider.name()));
    row->addWidget(line);
    return holder;
}

SearchBox searchBox(const QString &objectName, const QString &hint, QWidget *parent) {
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 4, 16, 8);
    auto *field = new QLineEdit(holder);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setClearButtonEnabled(true);
    field->addAction(icon(IconKind::search, colors::textSecondary, 18), QLineEdit::LeadingPosition);
    field->setStyleSheet(QStringLiteral("QLineEdit { padding: 8px 6px; border: none; "
                                        "border-radius: 10px; background: %1; "
                                        "font-size: 14px; }")
                             .arg(colors::pageBackground.name()));
    row->addWidget(field);
    // Lay out the holder, and connect to or read the field; the holder owns the field.
    return {holder, field};
}

} // namespace sarn
