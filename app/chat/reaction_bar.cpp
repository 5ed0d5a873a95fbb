/*
 * Shows one line of text in a strip that acts as a single large button with a close button inside
 * it. The full text is kept apart from the label, which gets a version cut to its current width
 * whenever the text or the label's width changes. Mouse events on the labels fall through to the
 * strip, while the close button handles its own, so closing does not also open.
 */
#include "app/chat/reaction_bar.h"

#include "app/l10n/l10n.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

namespace sarn {

namespace {

constexpr int kHeight = 40;

} // namespace

ReactionBar::ReactionBar(std::function<void()> onOpen, std::function<void()> onClose,
                         QWidget *parent)
    : QFrame(parent), _onOpen(std::move(onOpen)), _onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("reactionBarStrip"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QFrame#reactionBarStrip { background: white; border-top: 1px "
                                 "solid %1; }")
                      .arg(colors::divider.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 4, 0);
    row->setSpacing(8);
    _text = new kit::PlainLabel(this);
    _text->setObjectName(QStringLiteral("reactionBarText"));
    _text->setMinimumWidth(20);
    // Ignored keeps the text's length out of the layout. With the usual policy a long text would
    // ask for its full width and the strip would push for room instead of cutting it.
    _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _text->installEventFilter(this);
    // The texts are part of the strip's tap.
    _text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_text, 1);
    auto *view = new kit::PlainLabel(tl(QStringLiteral("查看")), this);
    view->setObjectName(QStringLiteral("reactionBarView"));
    view->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colors::brand.name()));
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(view);
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("reactionBarClose"));
    _close->setText(QStringLiteral("✕"));
    _close->setAutoRaise(true);
    _close->setToolTip(tl(QStringLiteral("关闭")));
    _close->setAccessibleName(tl(QStringLiteral("关闭")));
    connect(_close, &QToolButton::clicked, this, [this] {
        if (_onClose) _onClose();
    });
    row->addWidget(_close);
}

void ReactionBar::setText(const QString &text) {
    _full = text;
    // The label holds only the cut text, so the strip itself carries the full one for screen
    // readers.
    setAccessibleName(text);
    elide();
}

void ReactionBar::elide() {
    const int room = std::max(20, _text->width());
    // Cutting starts from the full text each time, so words lost in a narrow strip come back when
    // it widens.
    _text->setText(_text->fontMetrics().elidedText(_full, Qt::ElideRight, room));
}

bool ReactionBar::eventFilter(QObject *watched, QEvent *event) {
    // The label learns its width from the layout after the strip has been resized.
    if (watched == _text && event->type() == QEvent::Resize) elide();
    // The event is passed on in every case, because the filter only watches and the label still
    // has to handle its own resize.
    return QFrame::eventFilter(watched, event);
}

void ReactionBar::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // The press is accepted but does nothing yet, which keeps it from going on to the parent;
        // opening waits for the release.
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void ReactionBar::mouseReleaseEvent(QMouseEvent *event) {
    // Dragging off the strip before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        if (_onOpen) _onOpen();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

} // namespace sarn
