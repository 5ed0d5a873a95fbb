#pragma once

#include "kit/stream.h"
#include "kit/task.h"

#include <string>
#include <vector>

namespace platform {

// One kind of network connection the machine has.
enum class ConnectivityKind { none, mobile, wifi, ethernet, bluetooth, other, vpn };

// The current network state. Holds `none` when there is no network; may be empty when nothing
// is known.
using ConnectivityList = std::vector<ConnectivityKind>;

// "wifi", "none", ...
std::string toString(ConnectivityKind kind);
// "[wifi, vpn]"
std::string toString(const ConnectivityList &list);
bool contains(const ConnectivityList &list, ConnectivityKind kind);

// The machine's network connectivity: the current state on request, and a stream that delivers
// each new state that differs from the one it delivered before.
class Connectivity {
public:
    virtual ~Connectivity();

    // The process-wide service.
    static Connectivity &I();
    // Makes `connectivity` the one `I` hands out; nullptr goes back to the real one. Only tests
    // call this; the caller keeps ownership.
    static void installForTest(Connectivity *connectivity);

    virtual kit::Task<ConnectivityList> checkConnectivity() = 0;
    kit::Stream<ConnectivityList> &changes() { return _changes; }

protected:
    // Passes `list` on to `changes` unless it equals the list passed on last.
    void publish(const ConnectivityList &list);

private:
    kit::Stream<ConnectivityList> _changes;
    bool _published = false;
    ConnectivityList _last;
};

// The service on QNetworkInformation: the default backend, or "glib" where the default is
// missing. Without any backend the state is unknown and reads as [other], so that a machine
// whose backend cannot be loaded is not taken for offline.
class NetworkInformationConnectivity : public Connectivity {
public:
    NetworkInformationConnectivity();
    ~NetworkInformationConnectivity() override;

    kit::Task<ConnectivityList> checkConnectivity() override;
    // The state as the loaded backend reports it now.
    ConnectivityList current() const;

private:
    class Watcher;
    Watcher *_watcher = nullptr;
};

} // namespace platform
