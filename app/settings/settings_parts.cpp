#include "app/settings/settings_parts.h"

#include "app/ui/app_bar.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sarn {

namespace {

void draw(QPainter &p, SettingsIcon kind, const QColor &color) {
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case SettingsIcon::chevron:
        p.drawLine(QPointF(9, 5), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(9, 19));
        break;
    case SettingsIcon::check:
        p.drawLine(QPointF(5, 12.5), QPointF(10, 17.5));
        p.drawLine(QPointF(10, 17.5), QPointF(19.5, 7));
        break;
    case SettingsIcon::megaphone: {
        QPainterPath horn;
        horn.moveTo(4, 9);
        horn.lineTo(9, 9);
        horn.lineTo(18, 4);
        horn.lineTo(18, 19);
        horn.lineTo(9, 14);
        horn.lineTo(4, 14);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawLine(QPointF(7, 14), QPointF(9, 20));
        p.drawLine(QPointF(21, 9.5), QPointF(21, 13.5));
        break;
    }
    case SettingsIcon::brokenImage: {
        QPainterPath frame;
        frame.moveTo(4, 4);
        frame.lineTo(20, 4);
        frame.lineTo(20, 11);
        frame.lineTo(16, 13);
        frame.lineTo(12, 11);
        frame.lineTo(8, 13);
        frame.lineTo(4, 11);
        frame.closeSubpath();
        p.drawPath(frame);
        QPainterPath lower;
        lower.moveTo(4, 15);
        lower.lineTo(8, 17);
        lower.lineTo(12, 15);
        lower.lineTo(16, 17);
        lower.lineTo(20, 15);
        lower.lineTo(20, 20);
        lower.lineTo(4, 20);
        lower.closeSubpath();
        p.drawPath(lower);
        break;
    }
    case SettingsIcon::playCircle: {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath play;
        play.moveTo(10, 8.5);
        play.lineTo(16, 12);
        play.lineTo(10, 15.5);
        play.closeSubpath();
        p.setBrush(color);
        p.drawPath(play);
        break;
    }
    case SettingsIcon::openInNew:
        p.drawLine(QPointF(11, 5), QPointF(5, 5));
        p.drawLine(QPointF(5, 5), QPointF(5, 19));
        p.drawLine(QPointF(5, 19), QPointF(19, 19));
        p.drawLine(QPointF(19, 19), QPointF(19, 13));
        p.drawLine(QPointF(13, 5), QPointF(19, 5));
        p.drawLine(QPointF(19, 5), QPointF(19, 11));
        p.drawLine(QPointF(19, 5), QPointF(11, 13));
        break;
    }
}

} // namespace

QPixmap settingsIconPixmap(SettingsIcon kind, int size, const QColor &color, qreal dpr) {
    return paintedIcon(size, dpr, [&](QPainter &p) { draw(p, kind, color); });
}

TapRow::TapRow(QWidget *parent) : QFrame(parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
}

void TapRow::setTappable(bool on) {
    _tappable = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TapRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) event->accept();
}

void TapRow::mouseReleaseEvent(QMouseEvent *event) {
    if (_tappable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

TapRow *settingsRow(const QString &name, const QString &label, const RowLook &look, QWidget *parent,
                    QLabel **value) {
    auto *row = new TapRow(parent);
    row->setObjectName(name);
    row->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(name));
    row->setMinimumHeight(52);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 12, 12);
    line->setSpacing(10);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *title = new QLabel(label, row);
    title->setObjectName(name + QStringLiteral("Label"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;")
                             .arg((look.destructive ? colors::error : colors::text).name()));
    if (look.centred) title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    if (!look.subtitle.isEmpty()) {
        auto *sub = new QLabel(look.subtitle, row);
        sub->setObjectName(name + QStringLiteral("Subtitle"));
        sub->setStyleSheet(
            QStringLiteral("font-size: 12.5px; color: %1;").arg(colors::textSecondary.name()));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    if (look.trailing) {
        auto *v = new QLabel(row);
        v->setObjectName(name + QStringLiteral("Value"));
        v->setStyleSheet(
            QStringLiteral("font-size: 14px; color: %1;").arg(colors::textSecondary.name()));
        v->setTextInteractionFlags(Qt::NoTextInteraction);
        line->addWidget(v);
        if (value) *value = v;
    }
    if (look.chevron) {
        auto *c = new QLabel(row);
        c->setPixmap(settingsIconPixmap(SettingsIcon::chevron, 18, colors::textSecondary,
                                        row->devicePixelRatioF()));
        line->addWidget(c);
    }
    return row;
}

QFrame *rowDivider(QWidget *parent) {
    auto *d = new QFrame(parent);
    d->setFixedHeight(1);
    d->setStyleSheet(
        QStringLiteral("background: %1; margin-left: 16px;").arg(colors::divider.name()));
    return d;
}

QWidget *rowGap(QWidget *parent, int height) {
    auto *g = new QWidget(parent);
    g->setFixedHeight(height);
    return g;
}

QVBoxLayout *scrollingPage(QWidget *page, const QString &objectName, const QString &title) {
    page->setObjectName(objectName);
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }")
                            .arg(objectName, colors::pageBackground.name()));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(title, true, page));
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(objectName + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *body = new QWidget(scroll);
    body->setObjectName(objectName + QStringLiteral("Body"));
    body->setStyleSheet(QStringLiteral("#%1Body { background: transparent; }").arg(objectName));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 8, 0, 16);
    col->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    return col;
}

} // namespace sarn
