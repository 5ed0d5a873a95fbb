#pragma once

#include "kit/ui/network_image.h"

#include <cstdint>

namespace sarn {

// Pictures and avatars come from addresses other people choose; they are read into memory, so
// each kind has a ceiling. A message picture is a full-size photo; an avatar is a small square.
constexpr std::int64_t kMaxPictureBytes = 40LL * 1024 * 1024;
constexpr std::int64_t kMaxAvatarBytes = 5LL * 1024 * 1024;

// Fetches pictures with the app's HTTP client: only addresses of the service itself
// (Config::isServiceOrigin), and only a 2xx answer counts; anything else fails with kit::Exception
// "HTTP <status>". A body longer than `maxBytes` fails the fetch (platform::HttpClientException)
// once that much has arrived.
kit::Task<QByteArray> fetchOverHttp(QUrl url, std::int64_t maxBytes = kMaxPictureBytes);

// Makes fetchOverHttp the default fetcher of network images and the avatar cache. Called once at
// start-up.
void installHttpImageFetcher();

} // namespace sarn
