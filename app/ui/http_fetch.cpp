#include "app/ui/http_fetch.h"

#include "kit/errors.h"
#include "platform/http_client.h"

namespace sarn {

namespace {

platform::HttpClient &client() {
    static platform::HttpClient c;
    return c;
}

} // namespace

kit::Task<QByteArray> fetchOverHttp(QUrl url) {
    if (!kit::isFetchableUrl(url)) throw kit::ArgumentError("not an http(s) address");
    auto t = client().get(url);
    platform::HttpResponse r = co_await std::move(t);
    if (r.status < 200 || r.status > 299) throw kit::Exception("HTTP " + std::to_string(r.status));
    co_return r.body;
}

void installHttpImageFetcher() {
    kit::setDefaultFetcher([](QUrl url) { return fetchOverHttp(std::move(url)); });
}

} // namespace sarn
