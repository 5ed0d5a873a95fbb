/*
 * Shows dialogs, bottom sheets and pop-up menus whose outcome is awaited as a task, without a
 * nested event loop. Dialogs and sheets are child widgets laid over the anchor's window; their
 * buttons look up the enclosing overlay when clicked and finish it with their value. The pop-up
 * menu is a QMenu with a completer of its own. In both cases the first completion wins, which lets
 * a late fallback to null run harmlessly after a real choice.
 */
#include "kit/ui/dialogs.h"

#include "kit/errors.h"
#include "kit/ui/plain_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace kit {

namespace {

// The barrier: black at 54 %.
const QColor kBarrier(0, 0, 0, 138);
// Free space kept around a dialog inside the window.
constexpr int kDialogInset = 40;
// A sheet takes at most this share of the window's height.
constexpr double kSheetMaxShare = 0.9;
constexpr int kMenuEntryHeight = 48;

} // namespace

ModalOverlay::ModalOverlay(QWidget *anchor, QWidget *content, Kind kind, bool dismissible)
    : QWidget(anchor ? anchor->window() : nullptr), _kind(kind), _dismissible(dismissible) {
    // The base class is initialised before this check runs, which is why the initialiser list has
    // to cope with a null anchor itself.
    if (!anchor) throw ArgumentError("an overlay needs an anchor widget");
    if (!content) throw ArgumentError("an overlay needs content");
    setObjectName(QStringLiteral("modalOverlay"));
    // Only paintEvent fills this widget, so the window's content stays visible through the
    // translucent barrier.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    _panel = new QFrame(this);
    _panel->setObjectName(kind == Kind::dialog ? QStringLiteral("dialog")
                                               : QStringLiteral("bottomSheet"));
    _panel->setAttribute(Qt::WA_StyledBackground, true);
    auto *box = new QVBoxLayout(_panel);
    box->setContentsMargins(0, 0, 0, 0);
    content->setParent(_panel);
    box->addWidget(content);
    // The overlay is in no layout of the window, so it has to watch the window's resizes to keep
    // covering it.
    parentWidget()->installEventFilter(this);
    place();
    show();
    raise();
    // Without the focus, Escape would go to whichever widget of the window had it before.
    setFocus(Qt::PopupFocusReason);
}

ModalOverlay::~ModalOverlay() {
    // A window that closes under an open overlay dismisses it.
    _done.complete(nullptr);
}

// The search starts at `w` itself and climbs the parents; a null `w` gives null.
ModalOverlay *ModalOverlay::of(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *o = qobject_cast<ModalOverlay *>(p)) return o;
    return nullptr;
}

void ModalOverlay::finish(Value result) {
    if (_finished) return;
    _finished = true;
    hide();
    // Deletion is deferred because finish() is often called from a click handler of a button
    // inside this overlay, which must survive until its signal has returned.
    deleteLater();
    Q_EMIT finished();
    // Last and from a copy: a waiter may close the whole window, and this overlay with it.
    Completer<Value> done = _done;
    done.complete(std::move(result));
}

void ModalOverlay::place() {
    QWidget *host = parentWidget();
    setGeometry(host->rect());
    if (_kind == Kind::dialog) {
        // The inset gives way to the minimum width: a window 1000 wide gives 920, cut to 440; one
        // 400 wide gives 320; one 300 wide gives 220, raised to 280, which leaves 10 on each side.
        const int w = std::clamp(width() - 2 * kDialogInset, kDialogMinWidth, kDialogMaxWidth);
        // Word-wrapped labels get taller as the panel narrows, so the height is asked for at the
        // chosen width where the layout supports it.
        int h = _panel->layout()->hasHeightForWidth() ? _panel->layout()->heightForWidth(w)
                                                      : _panel->sizeHint().height();
        // The inner max keeps the limit from going negative in a window less than 80 high.
        h = std::min(h, std::max(0, height() - 2 * kDialogInset));
        _panel->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    } else {
        const int w = _maxSheetWidth > 0 ? std::min(width(), _maxSheetWidth) : width();
        int h = _panel->layout()->hasHeightForWidth() ? _panel->layout()->heightForWidth(w)
                                                      : _panel->sizeHint().height();
        // In a window 800 high the sheet gets at most 720, so a strip of barrier stays free above
        // it to tap.
        h = std::min(h, int(height() * kSheetMaxShare));
        _panel->setGeometry((width() - w) / 2, height() - h, w, h);
    }
}

// Places the panel again at once, since the overlay is already showing by the time a caller can
// set this. It has no effect on a dialog.
void ModalOverlay::setMaxSheetWidth(int width) {
    _maxSheetWidth = width;
    place();
}

void ModalOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), kBarrier);
}

// Accepting the press keeps it from reaching the window below. Presses that the panel's children
// ignore also arrive here, so the geometry test is what stops a click on plain dialog text from
// dismissing it.
void ModalOverlay::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (_dismissible && !_panel->geometry().contains(event->position().toPoint())) dismiss();
}

// Keys that the content leaves unhandled end here too and do not travel on to the window. Escape
// is swallowed even when the overlay is not dismissible.
void ModalOverlay::keyPressEvent(QKeyEvent *event) {
    event->accept();
    if (event->key() == Qt::Key_Escape && _dismissible) dismiss();
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event) {
    // The window already has its new size when this event arrives, so place() can read it. The
    // event is passed on, not consumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

Task<Value> showDialog(QWidget *anchor, QWidget *content, bool dismissible) {
    auto *o = new ModalOverlay(anchor, content, ModalOverlay::Kind::dialog, dismissible);
    // The task holds its own reference to the completer's state, so it stays valid after the
    // overlay has deleted itself.
    return o->result();
}

Task<Value> showBottomSheet(QWidget *anchor, QWidget *content, bool dismissible) {
    auto *o = new ModalOverlay(anchor, content, ModalOverlay::Kind::bottomSheet, dismissible);
    return o->result();
}

// An empty title or text gets no label. The dialog is dismissible, so the result can be null
// without any button pressed; a button whose own result is null cannot be told apart from that.
Task<Value> showMessageDialog(QWidget *anchor, const QString &title, const QString &text,
                              std::vector<DialogButton> buttons) {
    auto *content = new QWidget();
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 24, 24, 16);
    col->setSpacing(12);
    if (!title.isEmpty()) {
        auto *t = new PlainLabel(title, content);
        t->setObjectName(QStringLiteral("dialogTitle"));
        t->setWordWrap(true);
        col->addWidget(t);
    }
    if (!text.isEmpty()) {
        auto *m = new PlainLabel(text, content);
        m->setObjectName(QStringLiteral("dialogText"));
        m->setWordWrap(true);
        m->setTextInteractionFlags(Qt::TextSelectableByMouse);
        col->addWidget(m);
    }
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    for (auto &b : buttons) {
        auto *button = new QPushButton(b.label, content);
        button->setObjectName(QStringLiteral("dialogButton"));
        button->setProperty("destructive", b.destructive);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // The overlay is looked up at click time because it does not exist yet: showDialog creates
        // it around the content after the buttons are connected.
        QObject::connect(button, &QPushButton::clicked, button, [button, r = b.result] {
            if (auto *o = ModalOverlay::of(button)) o->finish(r);
        });
        row->addWidget(button);
    }
    col->addLayout(row);
    return showDialog(anchor, content);
}

Task<Value> showActionSheet(QWidget *anchor, std::vector<MenuEntry> entries) {
    auto *content = new QWidget();
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 12, 0, 12);
    col->setSpacing(0);
    for (auto &e : entries) {
        auto *button = new QPushButton(e.icon, e.label, content);
        button->setObjectName(QStringLiteral("sheetEntry"));
        button->setProperty("destructive", e.destructive);
        button->setFlat(true);
        button->setMinimumHeight(kMenuEntryHeight);
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QPushButton::clicked, button, [button, k = e.key] {
            if (auto *o = ModalOverlay::of(button)) o->finish(k);
        });
        col->addWidget(button);
    }
    return showBottomSheet(anchor, content);
}

// The handlers below capture copies of `done`, which all share one state, so whichever completes
// first settles the returned task.
Task<Value> showPopupMenu(QWidget *parent, QPoint globalPos, std::vector<MenuEntry> entries) {
    Completer<Value> done;
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("popupMenu"));
    for (auto &e : entries) {
        auto *action = new QWidgetAction(menu);
        auto *button = new QPushButton(e.icon, e.label, menu);
        button->setObjectName(QStringLiteral("menuEntry"));
        button->setProperty("destructive", e.destructive);
        button->setFlat(true);
        button->setFixedHeight(kMenuEntryHeight);
        // The menu keeps the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        action->setDefaultWidget(button);
        // The button covers the whole entry and takes the click itself, so it has to trigger the
        // action by hand. Choices then all go through the one triggered handler.
        QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
        QObject::connect(action, &QAction::triggered, menu, [menu, done, k = e.key]() mutable {
            // Closing queues the null completion, but this handler completes with the key before
            // the event loop gets to it, so the queued one is ignored.
            menu->close();
            done.complete(k);
        });
        menu->addAction(action);
    }
    // A menu closes before its chosen action fires, so "no choice" is decided one turn later.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, done] {
        menu->deleteLater();
        // Queued on qApp rather than on the menu, because calls still pending for a deleted object
        // are dropped and the task would never end.
        QMetaObject::invokeMethod(
            qApp, [done]() mutable { done.complete(nullptr); }, Qt::QueuedConnection);
    });
    // An empty menu is never popped up, so aboutToHide would not come to settle the result; the
    // returned task is already complete.
    if (entries.empty()) {
        delete menu;
        done.complete(nullptr);
    } else {
        menu->popup(globalPos);
    }
    return done.future();
}

} // namespace kit
