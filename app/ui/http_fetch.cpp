#include "app/ui/http_fetch.h"

#include "app/config.h"
#include "kit/errors.h"
#include "platform/http_client.h"

#include <map>
#include <memory>

namespace sarn {

namespace {

// One client per ceiling; the set of ceilings is the handful of constants above.
platform::HttpClient &client(std::int64_t maxBytes) {
    static std::map<std::int64_t, std::unique_ptr<platform::HttpClient>> clients;
    auto &c = clients[maxBytes];
    if (!c) {
        c = std::make_unique<platform::HttpClient>();
        c->setMaxBodyBytes(maxBytes);
    }
    return *c;
}

} // namespace

kit::Task<QByteArray> fetchOverHttp(QUrl url, std::int64_t maxBytes) {
    if (!kit::isFetchableUrl(url)) throw kit::ArgumentError("not an http(s) address");
    // Pictures and avatars load without the user asking, from addresses other people write: only
    // the service's own hosts are asked, never loopback, the viewer's own network or any other
    // host (a request there would tell its owner who looked, or reach into the viewer's network).
    if (!Config::isServiceOrigin(url)) throw kit::ArgumentError("not an address of the service");
    auto t = client(maxBytes).get(url);
    platform::HttpResponse r = co_await std::move(t);
    if (r.status < 200 || r.status > 299) throw kit::Exception("HTTP " + std::to_string(r.status));
    co_return r.body;
}

void installHttpImageFetcher() {
    kit::setDefaultFetcher([](QUrl url) { return fetchOverHttp(std::move(url)); });
}

} // namespace sarn
