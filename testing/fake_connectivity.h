#pragma once

#include "platform/connectivity.h"

namespace testing_support {

// A connectivity service driven by the test. Installing it makes it the process-wide one until
// it is destroyed.
class FakeConnectivity : public platform::Connectivity {
public:
    explicit FakeConnectivity(platform::ConnectivityList current = {
                                  platform::ConnectivityKind::wifi});
    ~FakeConnectivity() override;

    kit::Task<platform::ConnectivityList> checkConnectivity() override;

    // Sets the state the next checks report, without notifying.
    void setCurrent(platform::ConnectivityList list) { _current = std::move(list); }
    // Sets the state and notifies it (the stream drops a list equal to the last one notified).
    void change(platform::ConnectivityList list);

    int checks() const { return _checks; }

private:
    platform::ConnectivityList _current;
    int _checks = 0;
};

} // namespace testing_support
