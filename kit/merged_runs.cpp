#include "kit/merged_runs.h"

#include <utility>

namespace kit {

struct MergedRuns::State {
    std::function<Task<>()> work;
    bool running = false;
    // A request came after the running round started.
    bool wanted = false;
    bool stopped = false;
    // Completed when the next round to start has ended.
    Completer<> next;
};

MergedRuns::MergedRuns(std::function<Task<>()> work) : _s(std::make_shared<State>()) {
    _s->work = std::move(work);
}

MergedRuns::~MergedRuns() { stop(); }

void MergedRuns::stop() { _s->stopped = true; }

bool MergedRuns::running() const { return _s->running; }

Task<> MergedRuns::request() {
    auto s = _s;
    s->wanted = true;
    auto done = s->next.future();
    if (!s->running) launch(runWhileWanted(s), "merged runs");
    co_await std::move(done);
}

Task<> MergedRuns::runWhileWanted(std::shared_ptr<State> s) {
    s->running = true;
    while (s->wanted) {
        s->wanted = false;
        Completer<> done = std::exchange(s->next, Completer<>());
        if (!s->stopped) {
            try {
                auto once = s->work();
                co_await std::move(once);
            } catch (const std::exception &e) {
                qWarning() << "merged run failed:" << e.what();
            }
        }
        // The callers resume here; a request of theirs runs one more round.
        done.complete();
    }
    s->running = false;
}

} // namespace kit
