#pragma once

#include "kit/clock.h"
#include "kit/task.h"
#include "kit/value.h"

#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

class Navigator;

// Names one navigator for code that has no widget to find it from. The navigator that is built
// with the key becomes its current state; none while no such navigator exists.
class NavigatorKey {
public:
    Navigator *currentState() const { return _state; }

private:
    friend class Navigator;
    QPointer<Navigator> _state;
};

// How a route comes in and whether it lets itself be popped.
struct RouteOptions {
    // The page fades in over this many milliseconds of kit::Clock; 0 shows it at once.
    std::int64_t fadeMs = 0;
    // Asked by pop(); a route whose answer is false stays. None: the route always pops.
    std::function<bool()> canPop;
};

namespace detail {

// Null, and a value of another type than asked for, give none.
template <class T> Task<std::optional<T>> typedResult(Task<Value> pushed) {
    Value v = co_await std::move(pushed);
    if (v.is_null()) co_return std::nullopt;
    try {
        co_return v.get<T>();
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace detail

// A stack of pages (routes), the top one shown. Pages are owned by the navigator; a page that
// leaves the stack is deleted once control returns to the event loop, so a page may pop itself
// from its own handlers.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr, NavigatorKey *key = nullptr);
    ~Navigator() override;

    // The nearest navigator that holds `w` (or is `w`); none outside every navigator.
    static Navigator *of(QWidget *w);

    // Shows `page` on top. The task ends with the result the page is popped with, or null when
    // it is replaced, removed by popUntilFirst, or the navigator goes away first.
    Task<Value> push(QWidget *page, RouteOptions options = {});
    // push() with the result read as a T; none for null or a value of another type.
    template <class T> Task<std::optional<T>> pushFor(QWidget *page, RouteOptions options = {}) {
        auto pushed = push(page, std::move(options));
        return detail::typedResult<T>(std::move(pushed));
    }
    // Puts `page` in place of the top route, whose task ends with `result`; with no route it
    // pushes. The task is that of the new route. A replaced route is not asked whether it pops.
    Task<Value> replace(QWidget *page, Value result = nullptr, RouteOptions options = {});
    // Removes the top route, ending its task with `result`. The first route is never popped, and
    // a route whose canPop answers false stays: then nothing happens and the answer is false.
    bool pop(Value result = nullptr);
    // Removes every route above the first one, top first, each ending with null. Used to reset
    // the app's flow, so routes that refuse a pop are removed as well.
    void popUntilFirst();
    bool canPop() const { return _routes.size() > 1; }

    // The route stack, bottom first.
    std::vector<QWidget *> routes() const;
    QWidget *top() const;

Q_SIGNALS:
    // The top route changed (push, replace or pop).
    void topChanged();

private:
    struct Route {
        QPointer<QWidget> page;
        Completer<Value> done;
        RouteOptions options;
        // Holds the fade-in timer while the page fades in.
        std::shared_ptr<TimerPtr> fade;
    };

    Task<Value> add(QWidget *page, RouteOptions options);
    void startFade(Route &route);
    void dispose(QWidget *page);

    std::vector<Route> _routes;
    NavigatorKey *_key = nullptr;
    bool _closing = false;
};

} // namespace kit
