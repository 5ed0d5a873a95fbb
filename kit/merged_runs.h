#pragma once

#include "kit/task.h"

#include <functional>
#include <memory>

namespace kit {

// Runs `work` one at a time. A request made while a run is going makes exactly one more run
// after it, shared by every request made meanwhile, so a burst of requests costs two runs at
// most. `request()` completes once a run that started after the request has ended (a failed run
// ends it too). Once the owner is gone, or after `stop()`, no further run starts.
class MergedRuns {
public:
    explicit MergedRuns(std::function<Task<>()> work);
    ~MergedRuns();
    MergedRuns(const MergedRuns &) = delete;
    MergedRuns &operator=(const MergedRuns &) = delete;

    Task<> request();
    void stop();
    bool running() const;

private:
    struct State;
    static Task<> runWhileWanted(std::shared_ptr<State> s);
    std::shared_ptr<State> _s;
};

} // namespace kit
