/*
 * Reports a connectivity list set by the test, and counts the checks made.
 */
#include "testing/fake_connectivity.h"

namespace testing_support {

FakeConnectivity::FakeConnectivity(platform::ConnectivityList current)
    : _current(std::move(current)) {
    platform::Connectivity::installForTest(this);
}

FakeConnectivity::~FakeConnectivity() { platform::Connectivity::installForTest(nullptr); }

kit::Task<platform::ConnectivityList> FakeConnectivity::checkConnectivity() {
    ++_checks;
    // A copy: the task would move from the member itself.
    platform::ConnectivityList current = _current;
    co_return current;
}

// The state is stored before it is published, so a listener that checks again at once gets the new
// list.
void FakeConnectivity::change(platform::ConnectivityList list) {
    _current = list;
    publish(list);
}

} // namespace testing_support
