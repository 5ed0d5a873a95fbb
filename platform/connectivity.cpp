/*
 * Turns the state reported by QNetworkInformation into a connectivity list and streams its
 * changes. Backend signals reach the watcher, which reads the current state afresh and passes it
 * to publish, where repeats are dropped. A direct check reads the same state but does not publish
 * it, so it has no effect on what the stream treats as new.
 */
#include "platform/connectivity.h"

#include <QNetworkInformation>
#include <QObject>

#include <algorithm>

namespace platform {

std::string toString(ConnectivityKind kind) {
    switch (kind) {
    case ConnectivityKind::none:
        return "none";
    case ConnectivityKind::mobile:
        return "mobile";
    case ConnectivityKind::wifi:
        return "wifi";
    case ConnectivityKind::ethernet:
        return "ethernet";
    case ConnectivityKind::bluetooth:
        return "bluetooth";
    case ConnectivityKind::other:
        return "other";
    case ConnectivityKind::vpn:
        return "vpn";
    }
    // Reached only by a value outside the enum; leaving out a default case lets the compiler warn
    // when a new kind is not handled.
    return "other";
}

std::string toString(const ConnectivityList &list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        out += toString(list[i]);
    }
    return out + "]";
}

bool contains(const ConnectivityList &list, ConnectivityKind kind) {
    return std::find(list.begin(), list.end(), kind) != list.end();
}

namespace {
Connectivity *g_installed = nullptr;
}

Connectivity::~Connectivity() = default;

Connectivity &Connectivity::I() {
    if (g_installed) return *g_installed;
    static NetworkInformationConnectivity real;
    return real;
}

void Connectivity::installForTest(Connectivity *connectivity) { g_installed = connectivity; }

void Connectivity::publish(const ConnectivityList &list) {
    // _published tells "nothing sent yet" from "an empty list sent": without it, a first empty
    // list would equal the initial _last and be lost.
    if (_published && list == _last) return;
    _published = true;
    _last = list;
    _changes.add(list);
}

// Relays the backend's change signals into `publish`.
class NetworkInformationConnectivity::Watcher : public QObject {
public:
    explicit Watcher(NetworkInformationConnectivity *owner) : _owner(owner) {}
    void changed() { _owner->publish(_owner->current()); }

private:
    NetworkInformationConnectivity *_owner;
};

namespace {

// Reuses a backend that is already loaded, then tries the default, then "glib". Success needs an
// instance as well as a true result from the load call.
QNetworkInformation *loadBackend() {
    if (QNetworkInformation::instance()) return QNetworkInformation::instance();
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance())
        return QNetworkInformation::instance();
    if (QNetworkInformation::loadBackendByName(u"glib") && QNetworkInformation::instance())
        return QNetworkInformation::instance();
    return nullptr;
}

} // namespace

// The watcher is the context object of both connections, so deleting it in the destructor also
// cuts them. One network change may raise both signals; publish then lets the list through once.
NetworkInformationConnectivity::NetworkInformationConnectivity() : _watcher(new Watcher(this)) {
    if (QNetworkInformation *info = loadBackend()) {
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, _watcher,
                         [this] { _watcher->changed(); });
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, _watcher,
                         [this] { _watcher->changed(); });
    }
}

NetworkInformationConnectivity::~NetworkInformationConnectivity() { delete _watcher; }

ConnectivityList NetworkInformationConnectivity::current() const {
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info) return {ConnectivityKind::other};
    // Checked before the medium, so a disconnected machine reads as [none] even if the backend
    // still names Ethernet. Other reachability values, unknown included, go on to the medium.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectivityKind::none};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityKind::wifi};
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityKind::ethernet};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityKind::bluetooth};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {ConnectivityKind::other};
}

kit::Task<ConnectivityList> NetworkInformationConnectivity::checkConnectivity() {
    co_return current();
}

} // namespace platform
