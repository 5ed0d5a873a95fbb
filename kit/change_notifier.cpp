/*
 * Ties each listener to a context object, or to the notifier itself when none is given, so Qt ends
 * the connection when that object is destroyed.
 */
#include "kit/change_notifier.h"

namespace kit {

QMetaObject::Connection ChangeNotifier::addListener(std::function<void()> fn, QObject *context) {
    return connect(this, &ChangeNotifier::changed, context ? context : this, std::move(fn));
}

void ChangeNotifier::removeListener(const QMetaObject::Connection &c) { disconnect(c); }

} // namespace kit
