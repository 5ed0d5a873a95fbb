/*
 * Runs registered teardown functions once, in reverse order, for two kinds of owner that share
 * DisposeList. The first dispose call marks the list as disposed and awaits each function in turn;
 * the notifier variant also cuts off its listeners before that.
 */
#include "roomwire/src/support/disposable.h"

#include "roomwire/src/support/logger.h"
#include "roomwire/src/support/object_id.h"

namespace roomwire {

namespace detail {

void DisposeList::add(DisposeFunc fn) {
    if (_running) {
        // Remembered as well as thrown: a throw inside a dispose function is caught and only
        // logged by the loop in `dispose`, so the flag is what makes `dispose` itself fail in the
        // end.
        _addedWhileRunning = true;
        throw kit::StateError("Cannot add a dispose function while disposing");
    }
    _funcs.push_back(std::move(fn));
}

kit::Task<bool> DisposeList::dispose(std::string id) {
    if (_disposed) {
        logger().warning("[" + id + "] unnecessary dispose() called.");
        co_return false;
    }
    logger().finer([&id] { return "[" + id + "] dispose()"; });
    // Set before anything is awaited, so a second call made during the teardown returns false at
    // once, without waiting for it to finish.
    _disposed = true;

    if (!_funcs.empty()) {
        logger().finer([&] {
            return "[" + id + "] running " + std::to_string(_funcs.size()) + " dispose funcs...";
        });
        _running = true;
        // `add` refuses new functions while _running is set, so the vector does not change and the
        // iterators stay valid across each co_await.
        for (auto it = _funcs.rbegin(); it != _funcs.rend(); ++it) {
            try {
                kit::Task<> step = (*it)();
                co_await std::move(step);
            } catch (...) {
                const auto error = std::current_exception();
                logger().warning("[" + id + "] error during dispose: " + kit::describe(error),
                                 error);
            }
        }
        _running = false;
        _funcs.clear();
        logger().finer([&id] { return "[" + id + "] dispose complete."; });
    }
    // Every registered function has had its turn; the misuse is reported only afterwards, so it
    // never keeps a resource from being released.
    if (_addedWhileRunning) {
        _addedWhileRunning = false;
        throw kit::StateError("A dispose function was added while disposing");
    }
    co_return true;
}

} // namespace detail

kit::Task<bool> Disposable::dispose() { return _disposeList.dispose(objectId(*this)); }

kit::Task<bool> DisposableChangeNotifier::dispose() {
    if (!_notifierDisposed) {
        _notifierDisposed = true;
        // Null receiver and method disconnect every listener of `changed`. As this function is not
        // a coroutine, that happens during the call itself, before any dispose function runs.
        disconnect(this, &kit::ChangeNotifier::changed, nullptr, nullptr);
    }
    return _disposeList.dispose(objectId(*this));
}

QMetaObject::Connection DisposableChangeNotifier::addListener(std::function<void()> fn,
                                                              QObject *context) {
    if (_notifierDisposed) {
        logger().warning("called addListener() on a disposed ChangeNotifier");
        return {};
    }
    return kit::ChangeNotifier::addListener(std::move(fn), context);
}

void DisposableChangeNotifier::removeListener(const QMetaObject::Connection &c) {
    if (_notifierDisposed) {
        logger().warning("called removeListener() on a disposed ChangeNotifier");
        return;
    }
    kit::ChangeNotifier::removeListener(c);
}

void DisposableChangeNotifier::notifyListeners() {
    if (_notifierDisposed) {
        logger().warning("called notifyListeners() on a disposed ChangeNotifier");
        return;
    }
    kit::ChangeNotifier::notifyListeners();
}

} // namespace roomwire
