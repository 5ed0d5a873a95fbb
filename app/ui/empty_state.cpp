/*
 * Builds the whole placeholder in its constructor as one centred column and keeps no state of its
 * own afterwards. The optional message and button are created only when their texts, and for the
 * button also its callback, are present.
 */
#include "app/ui/empty_state.h"

#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sarn {

EmptyState::EmptyState(QIcon icon, QString title, QString message, QString actionLabel,
                       std::function<void()> onAction, bool compact, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyState"));
    const int space = compact ? 24 : 40;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, space, 24, space);
    outer->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which centres the column
    // vertically.
    outer->addStretch(1);

    auto *tile = new kit::PlainLabel(this);
    tile->setObjectName(QStringLiteral("emptyStateTile"));
    tile->setFixedSize(kTile, kTile);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 24px;").arg(colors::paleGreen.name()));
    // The size is in logical pixels and the ratio adds the density: at a ratio of 2 the 34-unit
    // icon is asked for at 68 device pixels.
    tile->setPixmap(icon.pixmap(QSize(kIcon, kIcon), devicePixelRatioF()));
    outer->addWidget(tile, 0, Qt::AlignHCenter);

    outer->addSpacing(16);
    auto *t = new kit::PlainLabel(title, this);
    t->setObjectName(QStringLiteral("emptyStateTitle"));
    t->setAlignment(Qt::AlignCenter);
    t->setWordWrap(true);
    outer->addWidget(t);

    if (!message.isEmpty()) {
        // The layout's own spacing is zero, so each optional part brings its gap with it and
        // leaves none behind when it is absent.
        outer->addSpacing(6);
        // Line height 1.45 of 13.5 px.
        // Rich text of our own for the line height; the message inside is escaped.
        auto *m = new QLabel(this);
        m->setTextFormat(Qt::RichText);
        m->setText(
            QStringLiteral("<p style=\"line-height:145%\">%1</p>").arg(message.toHtmlEscaped()));
        m->setObjectName(QStringLiteral("emptyStateMessage"));
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        outer->addWidget(m);
    }
    if (!actionLabel.isEmpty() && onAction) {
        outer->addSpacing(18);
        auto *b = new QPushButton(actionLabel, this);
        b->setObjectName(QStringLiteral("emptyStateAction"));
        b->setFixedHeight(kButtonHeight);
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: #ffffff; border: none; "
                           "border-radius: 12px; padding: 0 24px; font-size: 15px; "
                           "font-weight: 600; }")
                .arg(colors::brand.name()));
        b->setCursor(Qt::PointingHandCursor);
        // The lambda keeps its own copy of the callback, because the constructor's parameter is
        // gone by the time of a click.
        connect(b, &QPushButton::clicked, this, [onAction] { onAction(); });
        outer->addWidget(b, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);
}

} // namespace sarn
