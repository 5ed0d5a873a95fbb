/*
 * Queues messages and shows them one by one as a bar laid over the area widget. show() starts a
 * bar only when none is up; the bar's timer and its action button both end in hideCurrent(), which
 * removes the bar and lets showNext() take the next message. An event filter on the area keeps the
 * bar in place when the area is resized and on top when children are added.
 */
#include "kit/ui/snack_bar.h"

#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace kit {

namespace {

// Space between a floating bar and the edges of its area.
constexpr int kMargin = 16;
// A bar is no wider than this on a wide window.
constexpr int kMaxWidth = 560;

} // namespace

SnackBarHost::SnackBarHost(QWidget *area) : QObject(area), _area(area) {
    setObjectName(QStringLiteral("snackBarHost"));
    area->installEventFilter(this);
}

SnackBarHost::~SnackBarHost() {
    _timer.reset();
    // The bar is a child of the area, not of the host, so a host deleted on its own has to take it
    // along.
    if (_bar) delete _bar.data();
}

SnackBarHost *SnackBarHost::of(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *host = p->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    return nullptr;
}

void SnackBarHost::show(const QString &text, const QString &actionLabel,
                        std::function<void()> onAction, std::int64_t durationMs) {
    _queue.push_back(Message{text, actionLabel, std::move(onAction), durationMs});
    if (!_bar) showNext();
}

void SnackBarHost::hideCurrent() {
    _timer.reset();
    if (_bar) {
        _bar->hide();
        _bar->deleteLater();
        // Deletion waits for the event loop, because the click that led here may come from the
        // bar's own button. The pointer is cleared now, or showNext() would still see a bar and
        // return.
        _bar = nullptr;
    }
    showNext();
}

void SnackBarHost::showNext() {
    if (_bar || _queue.empty() || !_area) return;
    Message m = std::move(_queue.front());
    _queue.pop_front();

    auto *bar = new QFrame(_area);
    bar->setObjectName(QStringLiteral("snackBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(8);
    auto *label = new PlainLabel(m.text, bar);
    label->setObjectName(QStringLiteral("snackBarText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    if (!m.actionLabel.isEmpty() && m.onAction) {
        auto *action = new QPushButton(m.actionLabel, bar);
        action->setObjectName(QStringLiteral("snackBarAction"));
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        auto run = std::move(m.onAction);
        // The bar is still up while the handler runs, so a message the handler shows is queued and
        // then follows when hideCurrent() closes this bar.
        connect(action, &QPushButton::clicked, this, [this, run] {
            run();
            hideCurrent();
        });
        row->addWidget(action);
    }
    _bar = bar;
    place();
    bar->show();
    bar->raise();
    _timer = Clock::I().oneShot(m.durationMs, [this] { hideCurrent(); });
}

void SnackBarHost::place() {
    if (!_bar || !_area) return;
    // An area 1000 wide gives a bar of 560 at x = 220; one 300 wide gives 268 at x = 16. An area
    // narrower than both margins gives 0, not a negative width.
    const int width = std::max(0, std::min(_area->width() - 2 * kMargin, kMaxWidth));
    // The label wraps, so the height has to be worked out for the chosen width; the plain size
    // hint would not follow the wrapping.
    const int height = _bar->layout()->hasHeightForWidth() ? _bar->layout()->heightForWidth(width)
                                                           : _bar->sizeHint().height();
    _bar->setGeometry((_area->width() - width) / 2, _area->height() - kMargin - height, width,
                      height);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _area && event->type() == QEvent::Resize) place();
    if (watched == _area && event->type() == QEvent::ChildAdded && _bar) _bar->raise();
    return QObject::eventFilter(watched, event);
}

} // namespace kit
