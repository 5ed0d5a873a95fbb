#pragma once

#include "kit/ui/network_image.h"

namespace sarn {

// Fetches pictures with the app's HTTP client: only http(s) addresses, and only a 2xx answer
// counts; anything else fails with kit::Exception "HTTP <status>".
kit::Task<QByteArray> fetchOverHttp(QUrl url);

// Makes fetchOverHttp the default fetcher of network images and the avatar cache. Called once at
// start-up.
void installHttpImageFetcher();

} // namespace sarn
