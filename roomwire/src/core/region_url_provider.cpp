/*
 * Picks the next region for a hosted server. getNextBestRegionUrl uses the cached list or fetches
 * a new one, then returns the first entry whose name has not been handed out; the order is the
 * list's own, as distances are read but not compared. A list can also be supplied through
 * setServerReportedRegions. Both ways pass through trustedRegions before the list is stored. The
 * suffix list is shared by the whole program, while the token, cache and attempts belong to one
 * provider.
 */
#include "roomwire/src/core/region_url_provider.h"

#include "kit/json_read.h"
#include "kit/clock.h"
#include "kit/errors.h"
#include "kit/value.h"
#include "roomwire/src/support/exceptions.h"
#include "roomwire/src/support/logger.h"

#include <charconv>

namespace roomwire {

namespace {

// Placeholders of the build, like the app's other endpoints; deployments set the real ones.
QStringList &suffixes() {
    // Built on first use. isCloudUrl reads the list on every call, so a replacement also affects
    // providers that already exist.
    static QStringList list = {QStringLiteral("rooms.sarnme.example"),
                               QStringLiteral("rooms-edge.sarnme.example")};
    return list;
}

bool belongsToHostedService(const QString &host) {
    const QString h = host.toLower();
    if (h.isEmpty()) return false;
    for (QString suffix : suffixes()) {
        suffix = suffix.toLower();
        // A setting of ".media.test" therefore works like "media.test". One made only of dots
        // becomes empty and is skipped, as it would otherwise match a host ending in a dot.
        while (suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        if (suffix.isEmpty()) continue;
        // The added dot makes the match stop at a label boundary: with "media.test",
        // "a.media.test" belongs and "xmedia.test" does not.
        if (h == suffix || h.endsWith(QLatin1Char('.') + suffix)) return true;
    }
    return false;
}

std::int64_t parseDistance(const kit::Value &v) {
    // Protobuf's JSON mapping writes 64-bit integers as strings, so a bare JSON number is refused.
    if (!v.is_string()) throw kit::FormatError("region distance is not a string");
    const std::string s = v.get<std::string>();
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be used up: "120" and "-5" pass, while "12km", "+5", an empty string and
    // a value beyond 64 bits throw.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        throw kit::FormatError("region distance is not a decimal integer: " + s);
    return out;
}

std::optional<std::string> optionalText(const kit::Value &entry, const char *key) {
    // A missing key and an explicit null mean the same; a value of another type is an error.
    if (!entry.contains(key) || entry[key].is_null()) return std::nullopt;
    if (!entry[key].is_string()) throw kit::FormatError(std::string(key) + " is not a string");
    return entry[key].get<std::string>();
}

} // namespace

RegionUrlProvider::RegionUrlProvider(QString url, QString token, SdkHttpGet httpGet)
    : _serverUrl(url), _token(std::move(token)), _httpGet(std::move(httpGet)) {
    if (!_httpGet) _httpGet = [](QUrl u, platform::HttpHeaders h) { return sdkHttpGet(u, h); };
}

QStringList RegionUrlProvider::hostedServiceSuffixes() { return suffixes(); }

void RegionUrlProvider::setHostedServiceSuffixes(QStringList list) { suffixes() = std::move(list); }

bool RegionUrlProvider::isCloudUrl(const QUrl &url) { return belongsToHostedService(url.host()); }

bool RegionUrlProvider::isTrustedRegionUrl(const QString &text) {
    // Strict parsing rejects malformed text that Qt's default tolerant mode would try to repair.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (!isSecureScheme(url)) return false;
    return isCloudUrl(url);
}

QUrl RegionUrlProvider::getCloudConfigUrl(const QUrl &url) {
    QString scheme = url.scheme();
    // Turns "ws" into "http" and "wss" into "https"; http and https do not contain "ws" and stay
    // as they are.
    scheme.replace(QStringLiteral("ws"), QStringLiteral("http"));
    QUrl out;
    out.setScheme(scheme);
    out.setHost(url.host());
    out.setPath(QStringLiteral("/settings"));
    return out;
}

kit::Task<std::optional<QString>> RegionUrlProvider::getNextBestRegionUrl() {
    if (!isCloudUrl(_serverUrl))
        throw kit::Exception("region availability is only supported for hosted-service domains");
    // A list exactly 5000 ms old is still used; at 5001 ms it is fetched again.
    if (!_regionSettings || kit::Clock::I().now() - _lastUpdateAt > kSettingsCacheTimeMs) {
        kit::Task<roomproto::RegionSettings> fetch = fetchRegionSettings();
        roomproto::RegionSettings fetched = co_await std::move(fetch);
        // Assigned only after the fetch succeeded, so a failed one leaves the earlier list in
        // place.
        _regionSettings = std::move(fetched);
    }
    for (const auto &region : _regionSettings->regions()) {
        bool attempted = false;
        for (const auto &a : _attemptedRegions)
            attempted = attempted || a.region() == region.region();
        if (attempted) continue;
        // Recorded before the caller has tried it: a region that turns out to fail is not offered
        // again until resetAttempts.
        _attemptedRegions.push_back(region);
        logger().fine([&] { return "next region: " + region.region(); });
        co_return QString::fromStdString(region.url());
    }
    co_return std::nullopt;
}

kit::Task<roomproto::RegionSettings> RegionUrlProvider::fetchRegionSettings() {
    QUrl url = getCloudConfigUrl(_serverUrl);
    url.setPath(url.path() + QStringLiteral("/regions"));
    // A hosted-service host over plain http would carry the token in the clear.
    if (!mayCarryAccessToken(url))
        throw ConnectException("refusing to send the access token over an unencrypted "
                               "connection: the server URL must use wss or https",
                               ConnectionErrorReason::InternalError);
    kit::Task<SdkHttpResponse> get =
        _httpGet(url, {{"authorization", "Bearer " + _token.toUtf8()}});
    const SdkHttpResponse response = co_await std::move(get);
    if (response.statusCode != 200) {
        throw ConnectException("Could not fetch region settings: " + response.body.toStdString() +
                                   ", status: " + std::to_string(response.statusCode),
                               response.statusCode == 401 ? ConnectionErrorReason::NotAllowed
                                                          : ConnectionErrorReason::InternalError,
                               response.statusCode);
    }
    const kit::Value json = kit::readJson(response.body.toStdString());
    if (!json.is_object() || !json.contains("regions") || !json["regions"].is_array())
        throw kit::FormatError("region settings are not an object with a \"regions\" list");
    roomproto::RegionSettings all;
    for (const auto &entry : json["regions"]) {
        if (!entry.is_object()) throw kit::FormatError("a region is not an object");
        roomproto::RegionInfo *info = all.add_regions();
        // Name and URL may be absent here. An entry without a URL is dropped later by
        // trustedRegions, whereas a missing distance fails the whole fetch.
        if (auto r = optionalText(entry, "region")) info->set_region(*r);
        if (auto u = optionalText(entry, "url")) info->set_url(*u);
        if (!entry.contains("distance")) throw kit::FormatError("a region has no distance");
        info->set_distance(parseDistance(entry["distance"]));
    }
    // Reached only after the body was read in full. The list itself is stored by the caller.
    _lastUpdateAt = kit::Clock::I().now();
    co_return trustedRegions(all);
}

void RegionUrlProvider::setServerReportedRegions(const roomproto::RegionSettings &settings) {
    _regionSettings = trustedRegions(settings);
    _lastUpdateAt = kit::Clock::I().now();
}

roomproto::RegionSettings
RegionUrlProvider::trustedRegions(const roomproto::RegionSettings &settings) {
    roomproto::RegionSettings out;
    for (const auto &region : settings.regions())
        if (isTrustedRegionUrl(QString::fromStdString(region.url()))) *out.add_regions() = region;
    // With three regions given and one kept, the warning reads "ignoring 2 of 3".
    const int dropped = settings.regions_size() - out.regions_size();
    if (dropped > 0) {
        logger().warning("ignoring " + std::to_string(dropped) + " of " +
                         std::to_string(settings.regions_size()) +
                         " regions: not an encrypted hosted-service URL");
    }
    return out;
}

} // namespace roomwire
