#pragma once

#include <QPointer>

// A widget coroutine resumes after its widget may have been closed. Keep a QPointer to the widget
// from before the first co_await and pass it here after every co_await: a widget that is gone ends
// the coroutine before it touches anything.
//   QPointer<Page> self(this);
//   auto t = load(); auto v = co_await std::move(t);
//   KIT_GUARD(self);
#define KIT_GUARD(pointer)                                                                         \
    do {                                                                                           \
        if ((pointer).isNull()) co_return;                                                         \
    } while (0)

// The same for a coroutine with a result: a widget that is gone ends it with `value`.
#define KIT_GUARD_OR(pointer, value)                                                               \
    do {                                                                                           \
        if ((pointer).isNull()) co_return (value);                                                 \
    } while (0)
