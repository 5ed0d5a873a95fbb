#pragma once

#include "kit/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <functional>
#include <memory>
#include <vector>

namespace kit {

// A broadcast stream. Each event is delivered to the listeners present when it was added, through
// the event loop: listeners run after the code that added the event has returned, in the order
// the events were added. A listener cancelled before delivery sees nothing.
template <class T> class Stream {
    struct Listener {
        std::function<void(const T &)> fn;
        bool active = true;
    };

public:
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription &&o) noexcept : _l(std::move(o._l)) {}
        Subscription &operator=(Subscription &&o) noexcept {
            if (this != &o) {
                cancel();
                _l = std::move(o._l);
            }
            return *this;
        }
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription() { cancel(); }

        void cancel() {
            if (auto l = _l.lock()) l->active = false;
            _l.reset();
        }
        bool active() const {
            auto l = _l.lock();
            return l && l->active;
        }

    private:
        friend class Stream;
        explicit Subscription(std::weak_ptr<Listener> l) : _l(std::move(l)) {}
        std::weak_ptr<Listener> _l;
    };

    [[nodiscard]] Subscription listen(std::function<void(const T &)> fn) {
        prune();
        auto l = std::make_shared<Listener>(Listener{std::move(fn)});
        _listeners.push_back(l);
        return Subscription(l);
    }

    void add(const T &event) {
        prune();
        for (const auto &l : _listeners) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [l, event] {
                    if (!l->active) return;
                    // A listener's failure stays with that listener: it must not unwind into the
                    // event loop, nor keep the other listeners from their events.
                    try {
                        l->fn(event);
                    } catch (const std::exception &e) {
                        qWarning().noquote()
                            << "stream listener failed:" << QString::fromStdString(describe(e));
                    } catch (...) {
                        qWarning() << "stream listener failed";
                    }
                },
                Qt::QueuedConnection);
        }
    }

    bool hasListeners() {
        prune();
        return !_listeners.empty();
    }

private:
    void prune() {
        std::erase_if(_listeners, [](const auto &l) { return !l->active; });
    }

    std::vector<std::shared_ptr<Listener>> _listeners;
};

} // namespace kit
