/*
 * Lays out the bar and leads both ways of going back, a click on the arrow and Escape on the page,
 * into goBack. Whether the arrow exists doubles as the flag for whether going back is allowed.
 */
#include "app/ui/app_bar.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace sarn {

AppBar::AppBar(QString title, bool showBack, QWidget *page, std::function<void()> onBack)
    : QWidget(page), _page(page), _onBack(std::move(onBack)) {
    setObjectName(QStringLiteral("appBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(4);
    if (showBack) {
        _back = new QToolButton(this);
        _back->setObjectName(QStringLiteral("appBarBack"));
        _back->setIcon(icon(IconKind::back, colors::text));
        _back->setIconSize(QSize(22, 22));
        // A side of 40 with the style's radius of 20 makes the hover background a circle.
        _back->setFixedSize(40, 40);
        _back->setAutoRaise(true);
        _back->setCursor(Qt::PointingHandCursor);
        _back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; } "
                                            "QToolButton:hover { background: %1; }")
                                 .arg(colors::pageBackground.name()));
        connect(_back, &QToolButton::clicked, this, [this] { goBack(); });
        row->addWidget(_back);
    } else {
        // Together with the left margin of 8 this matches the right margin of 16.
        row->addSpacing(8);
    }
    _title = new kit::PlainLabel(title, this);
    _title->setObjectName(QStringLiteral("appBarTitle"));
    row->addWidget(_title, 1);
    // Key presses that no child of the page took (a text field ignores Escape) reach the page.
    if (_page) _page->installEventFilter(this);
}

bool AppBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _page && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // The key is consumed even without the arrow; otherwise it would travel on to the page's
        // own handler.
        if (_back) goBack();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AppBar::goBack() {
    // A given callback replaces the pop, so it must leave the page itself if that is wanted.
    if (_onBack) {
        _onBack();
        return;
    }
    if (auto *nav = kit::Navigator::of(this)) nav->pop();
}

} // namespace sarn
