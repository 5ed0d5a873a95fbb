#pragma once

#include <QObject>

#include <functional>

namespace kit {

// An observable object: every mutation ends with `notifyListeners`, which calls the listeners at
// once, in the order they were added.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QMetaObject::Connection addListener(std::function<void()> fn, QObject *context = nullptr);
    void removeListener(const QMetaObject::Connection &c);
    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

// Holds one value and notifies only when a different value is set.
template <class T> class ValueNotifier : public ChangeNotifier {
public:
    explicit ValueNotifier(T initial = T{}) : _value(std::move(initial)) {}
    const T &value() const { return _value; }
    void setValue(T v) {
        if (v == _value) return;
        _value = std::move(v);
        notifyListeners();
    }

private:
    T _value;
};

} // namespace kit
