#pragma once

#include "kit/task.h"
#include "kit/value.h"

#include <QPointer>
#include <QStackedWidget>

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

// A stack of pages (routes), the top one shown. Pages are owned by the navigator; a page that
// leaves the stack is deleted once control returns to the event loop, so a page may pop itself
// from its own handlers.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr, NavigatorKey *key = nullptr);
    ~Navigator() override;

    // Shows `page` on top. The task ends with the result the page is popped with, or null when
    // it is replaced or the navigator goes away first.
    Task<Value> push(QWidget *page);
    // Puts `page` in place of the top route, whose task ends with `result`; with no route it
    // pushes. The task is that of the new route.
    Task<Value> replace(QWidget *page, Value result = nullptr);
    // Removes the top route, ending its task with `result`. The first route is never popped:
    // then nothing happens and the answer is false.
    bool pop(Value result = nullptr);
    bool canPop() const { return _routes.size() > 1; }

    // The route stack, bottom first.
    std::vector<QWidget *> routes() const;
    QWidget *top() const;

private:
    struct Route {
        QPointer<QWidget> page;
        Completer<Value> done;
    };

    Task<Value> add(QWidget *page);
    void dispose(QWidget *page);

    std::vector<Route> _routes;
    NavigatorKey *_key = nullptr;
    bool _closing = false;
};

} // namespace kit
