#include "kit/ui/navigator.h"

#include "kit/errors.h"

namespace kit {

namespace {

Task<Value> immediately(Value v) { co_return v; }

} // namespace

Navigator::Navigator(QWidget *parent, NavigatorKey *key) : QStackedWidget(parent), _key(key) {
    if (_key) _key->_state = this;
}

Navigator::~Navigator() {
    _closing = true;
    if (_key && _key->_state == this) _key->_state = nullptr;
    // Every waiting push ends, so that no awaiting coroutine stays suspended for good. The
    // waiters run now, while the pages still exist; the key no longer leads here.
    auto routes = std::move(_routes);
    _routes.clear();
    for (auto &r : routes)
        r.done.complete(nullptr);
}

Task<Value> Navigator::add(QWidget *page) {
    _routes.push_back(Route{page, {}});
    addWidget(page);
    setCurrentWidget(page);
    return _routes.back().done.future();
}

void Navigator::dispose(QWidget *page) {
    if (!page) return;
    removeWidget(page);
    page->hide();
    page->deleteLater();
}

Task<Value> Navigator::push(QWidget *page) {
    if (!page) throw ArgumentError("push without a page");
    if (_closing) {
        delete page;
        return immediately(nullptr);
    }
    return add(page);
}

Task<Value> Navigator::replace(QWidget *page, Value result) {
    if (!page) throw ArgumentError("replace without a page");
    if (_closing) {
        delete page;
        return immediately(nullptr);
    }
    if (_routes.empty()) return push(page);
    Route old = std::move(_routes.back());
    _routes.pop_back();
    auto t = add(page);
    dispose(old.page);
    old.done.complete(std::move(result));
    return t;
}

bool Navigator::pop(Value result) {
    if (_closing || _routes.size() <= 1) return false;
    Route old = std::move(_routes.back());
    _routes.pop_back();
    if (QWidget *below = _routes.back().page) setCurrentWidget(below);
    dispose(old.page);
    // Last, so that a waiter that pushes or pops again finds the stack already settled.
    old.done.complete(std::move(result));
    return true;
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
