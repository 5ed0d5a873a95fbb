#pragma once

#include "kit/change_notifier.h"
#include "kit/task.h"

#include <functional>
#include <string>
#include <vector>

namespace roomwire {

using DisposeFunc = std::function<kit::Task<>()>;

namespace detail {

// The ordered teardown shared by Disposable and DisposableChangeNotifier. Its owner must outlive
// a running `dispose`.
class DisposeList {
public:
    void add(DisposeFunc fn);
    bool isDisposed() const { return _disposed; }
    // Yields true for the call that disposed, false for every later one. `id` names the owner in
    // log lines.
    kit::Task<bool> dispose(std::string id);

private:
    std::vector<DisposeFunc> _funcs;
    bool _disposed = false;
    bool _running = false;
    bool _addedWhileRunning = false;
};

} // namespace detail

// An object that releases its resources in a fixed order: the dispose functions run one after
// another, newest first, each awaited, and a failing one does not stop the rest.
class Disposable {
public:
    Disposable() = default;
    Disposable(const Disposable &) = delete;
    Disposable &operator=(const Disposable &) = delete;
    virtual ~Disposable() = default;

    // The object must stay alive until the returned task ends.
    virtual kit::Task<bool> dispose();
    bool isDisposed() const { return _disposeList.isDisposed(); }

protected:
    // Fails with kit::StateError while the dispose functions run; that also fails `dispose`.
    void addDisposeFunc(DisposeFunc fn) { _disposeList.add(std::move(fn)); }

private:
    detail::DisposeList _disposeList;
};

// A change notifier with the same ordered disposal. Disposing first drops every change listener;
// from then on notifying and (un)registering listeners only log a warning.
class DisposableChangeNotifier : public kit::ChangeNotifier {
public:
    using kit::ChangeNotifier::ChangeNotifier;

    virtual kit::Task<bool> dispose();
    bool isDisposed() const { return _disposeList.isDisposed(); }

    QMetaObject::Connection addListener(std::function<void()> fn, QObject *context = nullptr);
    void removeListener(const QMetaObject::Connection &c);
    void notifyListeners();

protected:
    void addDisposeFunc(DisposeFunc fn) { _disposeList.add(std::move(fn)); }

private:
    bool _notifierDisposed = false;
    detail::DisposeList _disposeList;
};

} // namespace roomwire
