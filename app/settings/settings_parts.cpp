/*
 * Provides the building blocks of the settings pages. scrollingPage sets up the app bar and the
 * scrolled body and hands back the body's layout; the caller then fills it with rows, dividers and
 * gaps parented to that body. The object names of a row's labels derive from the row's name, which
 * lets callers find them again later.
 */
#include "app/settings/settings_parts.h"

#include "app/ui/app_bar.h"
#include "app/ui/icons.h"
#include "app/ui/page_frame.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sarn {

TapRow::TapRow(QWidget *parent) : QFrame(parent) {
    setCursor(Qt::PointingHandCursor);
    // Makes the style sheet's background get painted on this QFrame subclass.
    setAttribute(Qt::WA_StyledBackground);
}

void TapRow::setTappable(bool on) {
    _tappable = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Replaces the default handler, which ignores the press and lets it go on to the parent; taken
// here, the row also receives the matching release.
void TapRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) event->accept();
}

// The release decides, not the press, so dragging off the row cancels the tap: on a row 52 high,
// letting go at y = 60 emits nothing.
void TapRow::mouseReleaseEvent(QMouseEvent *event) {
    if (_tappable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

TapRow *settingsRow(const QString &name, const QString &label, const RowLook &look, QWidget *parent,
                    QLabel **value) {
    auto *row = new TapRow(parent);
    row->setObjectName(name);
    // The "#name" selector limits the white to the row itself; a bare rule would be inherited by
    // its labels too. The name therefore has to be usable in a selector.
    row->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(name));
    row->setMinimumHeight(52);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 12, 12);
    line->setSpacing(10);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *title = new kit::PlainLabel(label, row);
    title->setObjectName(name + QStringLiteral("Label"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;")
                             .arg((look.destructive ? colors::error : colors::text).name()));
    if (look.centred) title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    if (!look.subtitle.isEmpty()) {
        auto *sub = new kit::PlainLabel(look.subtitle, row);
        sub->setObjectName(name + QStringLiteral("Subtitle"));
        sub->setStyleSheet(
            QStringLiteral("font-size: 12.5px; color: %1;").arg(colors::textSecondary.name()));
        texts->addWidget(sub);
    }
    // The stretch gives the spare width to the texts and pushes the value and the chevron to the
    // right edge.
    line->addLayout(texts, 1);
    if (look.trailing) {
        auto *v = new kit::PlainLabel(row);
        v->setObjectName(name + QStringLiteral("Value"));
        v->setStyleSheet(
            QStringLiteral("font-size: 14px; color: %1;").arg(colors::textSecondary.name()));
        v->setTextInteractionFlags(Qt::NoTextInteraction);
        line->addWidget(v);
        // Written only when the look asks for a trailing label; otherwise the caller's pointer
        // keeps its earlier value.
        if (value) *value = v;
    }
    if (look.chevron) {
        auto *c = new kit::PlainLabel(row);
        c->setPixmap(
            iconPixmap(IconKind::chevron, 18, colors::textSecondary, row->devicePixelRatioF()));
        line->addWidget(c);
    }
    return row;
}

QFrame *rowDivider(QWidget *parent) {
    auto *d = new QFrame(parent);
    d->setFixedHeight(1);
    // The left margin equals the row's own, so the line starts below the label.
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
    paintPage(page, objectName, colors::pageBackground);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(title, true, page));
    auto *scroll = columnScrollArea(page, objectName + QStringLiteral("Scroll"));
    auto *body = new QWidget(scroll);
    body->setObjectName(objectName + QStringLiteral("Body"));
    // For "SettingsPage" this gives "#SettingsPageBody"; being transparent, the body lets the
    // page's ground show between the rows.
    body->setStyleSheet(QStringLiteral("#%1Body { background: transparent; }").arg(objectName));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 8, 0, 16);
    col->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    return col;
}

} // namespace sarn
