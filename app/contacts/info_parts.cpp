/*
 * Supplies the card and row widgets from which the information screens are put together, and a
 * helper that finds a snack-bar host. A card stacks its rows with dividers between them and cuts
 * them to its rounded outline. A row is a button without a painted label of its own: child labels
 * show its texts, and its tap handler decides whether it reacts, shows a hand cursor and lights up
 * under the mouse.
 */
#include "app/contacts/info_parts.h"

#include "app/ui/icons.h"
#include "app/contacts/entry_row.h"
#include "app/ui/theme.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kChevron = 18;

} // namespace

InfoCard::InfoCard(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("infoCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#infoCard { background: #ffffff; border-radius: %1px; }")
                      .arg(kRadius));
    _col = new QVBoxLayout(this);
    _col->setContentsMargins(0, 0, 0, 0);
    _col->setSpacing(0);
}

// The divider goes before every row but the first, so three rows make five layout items. The card
// becomes the row's parent, which lets callers create rows without one.
void InfoCard::addRow(QWidget *row) {
    if (_col->count() > 0) _col->addWidget(dividerLine(16, this));
    row->setParent(this);
    _col->addWidget(row);
}

void InfoCard::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    // Children are clipped to the rounded outline.
    QPainterPath path;
    // The mask is a fixed region in the card's coordinates, so it is computed anew for each size,
    // with the same radius as the style sheet's background.
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

InfoRow::InfoRow(const QString &title, const QString &objectName, QWidget *parent)
    : QAbstractButton(parent) {
    setObjectName(objectName);
    // Sets the button's own text, which paintEvent() does not draw; what the user sees is the
    // label below.
    setText(title);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(16, 10, 12, 10);
    _row->setSpacing(8);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    _title = new kit::PlainLabel(title, this);
    _title->setObjectName(QStringLiteral("infoRowTitle"));
    _title->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(colors::text.name()));
    _subtitle = new kit::PlainLabel(this);
    _subtitle->setObjectName(QStringLiteral("infoRowSubtitle"));
    _subtitle->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1;").arg(colors::textSecondary.name()));
    _subtitle->hide();
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    _row->addLayout(texts, 1);
    _value = new kit::PlainLabel(this);
    _value->setObjectName(QStringLiteral("infoRowValue"));
    _value->setStyleSheet(
        QStringLiteral("font-size: 14px; color: %1;").arg(colors::textSecondary.name()));
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _value->hide();
    _row->addWidget(_value);
    _chevron = new kit::PlainLabel(this);
    _chevron->setObjectName(QStringLiteral("infoRowChevron"));
    _chevron->setPixmap(
        iconPixmap(IconKind::chevron, kChevron, colors::textSecondary, devicePixelRatioF()));
    _chevron->hide();
    _row->addWidget(_chevron);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onTap) _onTap();
    });
}

void InfoRow::setSubtitle(const QString &text) {
    _subtitle->setText(text);
    _subtitle->setVisible(!text.isEmpty());
}

// The uncut text is kept in a property for valueText(), since the label may hold a shortened one.
// An empty text hides the label.
void InfoRow::setValue(const QString &text) {
    _value->setProperty("full", text);
    _value->setText(_value->fontMetrics().elidedText(text, Qt::ElideRight, kValueWidth));
    _value->setVisible(!text.isEmpty());
}

QString InfoRow::valueText() const {
    // Asks about visibility relative to the row, so the answer is right even while the row itself
    // is not on screen.
    return _value->isVisibleTo(this) ? _value->property("full").toString() : QString();
}

// The chevron is always the last item, so the widget goes just before it: with texts, value and
// chevron the count is 3 and the index 2.
void InfoRow::setTrailing(QWidget *widget) { _row->insertWidget(_row->count() - 1, widget); }

void InfoRow::setChevron(bool shown) { _chevron->setVisible(shown); }

void InfoRow::setTitleColor(const QColor &color) {
    // A new style sheet replaces the old one whole, so the font size has to be repeated.
    _title->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(color.name()));
}

void InfoRow::setCentred() {
    _title->setAlignment(Qt::AlignCenter);
    // Equal side margins, unlike the usual 16 and 12, put the title in the true middle.
    _row->setContentsMargins(16, 14, 16, 14);
}

void InfoRow::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize InfoRow::sizeHint() const {
    const QSize s = layout()->sizeHint();
    // A layout height of 40 is raised to 52, while one of 60 stays.
    return {s.width(), std::max(s.height(), kMinHeight)};
}

// Paints only the hover background of a tappable row; the labels draw themselves on top.
void InfoRow::paintEvent(QPaintEvent *) {
    if (!_onTap || !underMouse()) return;
    QPainter p(this);
    p.fillRect(rect(), colors::pageBackground);
}

// `w` must not be null, as its window becomes the parent of a new host.
kit::SnackBarHost *snackBarsOf(QWidget *w) {
    if (auto *host = kit::SnackBarHost::of(w)) return host;
    return new kit::SnackBarHost(w->window());
}

} // namespace sarn
