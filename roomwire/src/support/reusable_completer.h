#pragma once

#include "kit/task.h"

namespace roomwire {

// A one-shot signal that is armed again after it fired: waiters take the current round with
// `next`, and `complete` wakes everybody waiting on it. A completed round is replaced by a fresh
// one before the next wait, so a wake-up between a check and a wait is never lost.
class ReusableCompleter {
public:
    // Wakes the waiters of the current round; false when the round had already completed.
    bool complete();
    // Ends the current round and starts a fresh one. Waiters of an unfinished round fail with
    // kit::StateError "ReusableCompleter reset".
    void reset();
    // The round to wait on (a fresh one when the last completed); marks that somebody waits.
    kit::Completer<> next();

    bool isCompleted() const { return _completed; }
    bool isWaiting() const { return _waiting; }

private:
    kit::Completer<> _current;
    bool _completed = false;
    bool _waiting = false;
};

} // namespace roomwire
