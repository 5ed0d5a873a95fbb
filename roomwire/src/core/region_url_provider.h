#pragma once

#include "kit/task.h"
#include "roomwire/src/core/utils.h"
#include "roomwire/src/proto/signal_messages.pb.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace roomwire {

// Hands out, for a server of the hosted media service, the URL of the next region not tried yet.
// The region list is fetched from the server and kept for `kSettingsCacheTimeMs`.
class RegionUrlProvider {
public:
    static constexpr std::int64_t kSettingsCacheTimeMs = 5000;

    // `httpGet` sends the settings request; sdkHttpGet unless a test gives another.
    RegionUrlProvider(QString url, QString token, SdkHttpGet httpGet = {});

    // The host-name suffixes of the hosted service, a setting of the program. A host belongs to
    // the service when it equals a suffix or ends with "." followed by one.
    static QStringList hostedServiceSuffixes();
    static void setHostedServiceSuffixes(QStringList suffixes);

    static bool isCloudUrl(const QUrl &url);
    // Parses, has a host, uses wss or https and belongs to the hosted service.
    static bool isTrustedRegionUrl(const QString &text);
    // "<http(s)>://<host>/settings": the server URL's port, path and query are not kept.
    static QUrl getCloudConfigUrl(const QUrl &url);

    bool isCloud() const { return isCloudUrl(_serverUrl); }
    void setToken(QString token) { _token = std::move(token); }

    // The next untried region's URL, or none when every region has been tried. Fails with a
    // plain kit::Exception for a server outside the hosted service.
    kit::Task<std::optional<QString>> getNextBestRegionUrl();
    // The server's regions, trusted ones only. Fails with ConnectException for a status other
    // than 200 and with kit::FormatError for a body it cannot read.
    kit::Task<roomproto::RegionSettings> fetchRegionSettings();
    void setServerReportedRegions(const roomproto::RegionSettings &settings);
    void resetAttempts() { _attemptedRegions.clear(); }

    const std::optional<roomproto::RegionSettings> &regionSettings() const {
        return _regionSettings;
    }
    std::int64_t lastUpdateAt() const { return _lastUpdateAt; }

private:
    static roomproto::RegionSettings trustedRegions(const roomproto::RegionSettings &settings);

    QUrl _serverUrl;
    QString _token;
    SdkHttpGet _httpGet;
    std::optional<roomproto::RegionSettings> _regionSettings;
    std::int64_t _lastUpdateAt = 0;
    std::vector<roomproto::RegionInfo> _attemptedRegions;
};

} // namespace roomwire
