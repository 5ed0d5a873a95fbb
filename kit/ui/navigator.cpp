/*
 * Keeps a stack of pages in step with the stacked widget and ends each page's task when the page
 * leaves. Pages come in through add(), which shows the page and may start its fade, and leave
 * through dispose(), which defers the deletion. Removal follows one order: the stack and the shown
 * page are settled first and the completer runs after that, because a waiter may call back into
 * the navigator. Once the destructor has begun, pushes are refused and pops do nothing.
 */
#include "kit/ui/navigator.h"

#include "kit/errors.h"

#include <QGraphicsOpacityEffect>

#include <algorithm>

namespace kit {

namespace {

Task<Value> immediately(Value v) { co_return v; }

// One fade step per frame at 60 Hz.
constexpr std::int64_t kFadeStepMs = 16;

} // namespace

Navigator::Navigator(QWidget *parent, NavigatorKey *key) : QStackedWidget(parent), _key(key) {
    if (_key) _key->_state = this;
}

Navigator::~Navigator() {
    _closing = true;
    // Another navigator may have been built with the same key since; its entry is left alone.
    if (_key && _key->_state == this) _key->_state = nullptr;
    // Every waiting push ends, so that no awaiting coroutine stays suspended for good. The
    // waiters run now, while the pages still exist; the key no longer leads here.
    auto routes = std::move(_routes);
    // The routes were moved to a local list, so a waiter that looks at the stack from here on
    // finds it empty.
    _routes.clear();
    for (auto &r : routes) {
        r.fade.reset();
        r.done.complete(nullptr);
    }
}

Navigator *Navigator::of(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *nav = qobject_cast<Navigator *>(p)) return nav;
    return nullptr;
}

Task<Value> Navigator::add(QWidget *page, RouteOptions options) {
    _routes.push_back(Route{page, {}, std::move(options), nullptr});
    addWidget(page);
    setCurrentWidget(page);
    if (_routes.back().options.fadeMs > 0) startFade(_routes.back());
    Q_EMIT topChanged();
    return _routes.back().done.future();
}

void Navigator::startFade(Route &route) {
    auto *effect = new QGraphicsOpacityEffect(route.page);
    effect->setOpacity(0.0);
    route.page->setGraphicsEffect(effect);
    const std::int64_t length = route.options.fadeMs;
    const std::int64_t start = Clock::I().monotonic();
    // The callback has to cancel a timer whose handle exists only after periodic() returns, so the
    // handle sits in a shared holder. The callback refers to it weakly, which leaves the route as
    // its owner: resetting `fade` lets the holder go.
    auto holder = std::make_shared<TimerPtr>();
    std::weak_ptr<TimerPtr> weak = holder;
    QPointer<QGraphicsOpacityEffect> fx(effect);
    QPointer<QWidget> page(route.page);
    *holder = Clock::I().periodic(kFadeStepMs, [weak, fx, page, start, length] {
        // With a fade of 200 ms, a tick 50 ms after the start gives t = 0.25 and that opacity. A
        // late tick skips ahead instead of lengthening the fade.
        const double t = double(Clock::I().monotonic() - start) / double(length);
        if (fx && t < 1.0) {
            fx->setOpacity(std::clamp(t, 0.0, 1.0));
            return;
        }
        // Done: the page paints without the effect from now on.
        if (page && fx && page->graphicsEffect() == fx) page->setGraphicsEffect(nullptr);
        if (auto h = weak.lock())
            if (*h) (*h)->cancel();
    });
    route.fade = std::move(holder);
}

void Navigator::dispose(QWidget *page) {
    // The route holds a QPointer, so the page is null here if something else has deleted it
    // already.
    if (!page) return;
    removeWidget(page);
    page->hide();
    page->deleteLater();
}

Task<Value> Navigator::push(QWidget *page, RouteOptions options) {
    if (!page) throw ArgumentError("push without a page");
    // A waiter ended by the destructor can get here. The navigator owns the page from the call on,
    // so it deletes the page and answers with a task that yields null.
    if (_closing) {
        delete page;
        return immediately(nullptr);
    }
    return add(page, std::move(options));
}

Task<Value> Navigator::replace(QWidget *page, Value result, RouteOptions options) {
    if (!page) throw ArgumentError("replace without a page");
    if (_closing) {
        delete page;
        return immediately(nullptr);
    }
    if (_routes.empty()) return push(page, std::move(options));
    Route old = std::move(_routes.back());
    _routes.pop_back();
    // The new page is shown before the old one is removed, so the page beneath does not come up in
    // between. The task is also taken before the old waiter runs, since that waiter may change the
    // stack.
    auto t = add(page, std::move(options));
    old.fade.reset();
    dispose(old.page);
    old.done.complete(std::move(result));
    return t;
}

bool Navigator::pop(Value result) {
    if (_closing || _routes.size() <= 1) return false;
    if (const auto &ask = _routes.back().options.canPop; ask && !ask()) return false;
    Route old = std::move(_routes.back());
    _routes.pop_back();
    // The page below is chosen before the top one is removed; otherwise QStackedWidget would pick
    // the next current page itself.
    if (QWidget *below = _routes.back().page) setCurrentWidget(below);
    old.fade.reset();
    dispose(old.page);
    Q_EMIT topChanged();
    // Last, so that a waiter that pushes or pops again finds the stack already settled.
    old.done.complete(std::move(result));
    return true;
}

void Navigator::popUntilFirst() {
    if (_closing || _routes.size() <= 1) return;
    std::vector<Route> removed;
    while (_routes.size() > 1) {
        removed.push_back(std::move(_routes.back()));
        _routes.pop_back();
    }
    if (QWidget *first = _routes.front().page) setCurrentWidget(first);
    for (auto &r : removed) {
        r.fade.reset();
        dispose(r.page);
    }
    Q_EMIT topChanged();
    // Top first, after the stack is settled, as a run of pops would end them.
    for (auto &r : removed)
        r.done.complete(nullptr);
}

std::vector<QWidget *> Navigator::routes() const {
    std::vector<QWidget *> out;
    out.reserve(_routes.size());
    for (const auto &r : _routes)
        out.push_back(r.page);
    return out;
}

QWidget *Navigator::top() const { return _routes.empty() ? nullptr : _routes.back().page.data(); }

} // namespace kit
