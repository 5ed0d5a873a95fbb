#include "roomwire/src/support/reusable_completer.h"

namespace roomwire {

bool ReusableCompleter::complete() {
    if (_completed) return false;
    _completed = true;
    _waiting = false;
    // Copied first: a woken waiter may call `next` and replace the round while this resumes.
    kit::Completer<> round = _current;
    round.complete();
    return true;
}

void ReusableCompleter::reset() {
    if (!_completed && _waiting) {
        kit::Completer<> round = _current;
        _completed = true;
        round.completeError(kit::StateError("ReusableCompleter reset"));
    }
    _current = kit::Completer<>();
    _completed = false;
    _waiting = false;
}

kit::Completer<> ReusableCompleter::next() {
    if (_completed) {
        _current = kit::Completer<>();
        _completed = false;
    }
    _waiting = true;
    return _current;
}

} // namespace roomwire
