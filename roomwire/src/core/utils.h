#pragma once

#include "kit/task.h"
#include "platform/connectivity.h"
#include "platform/http_client.h"
#include "roomwire/src/core/connection_types.h"
#include "roomwire/src/proto/model_enums.pb.h"
#include "roomwire/src/proto/models.pb.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

namespace roomwire {

struct BuildUriOptions {
    bool reconnect = false;
    std::optional<roomproto::ReconnectReason> reconnectReason;
    std::optional<QString> sid;
    bool validate = false;
    bool forceSecure = false;
};

// Static helpers of the room client's connection code.
class Utils {
public:
    // The signalling URL (or with `validate` the validation URL) for the server URL `url`: its
    // own path segments followed by "rtc" (and "validate"), and the fixed query keys in order;
    // any query of `url` is dropped.
    static kit::Task<QUrl> buildUri(QString url, ConnectOptions connectOptions,
                                    RoomOptions roomOptions, BuildUriOptions options = {});
    // "wifi", "cellular", "wired", "bluetooth", "other", "vpn" or "empty"; always "wifi" in
    // test mode.
    static kit::Task<QString> getNetworkType();
    // Only `os`: "windows", or "test" in test mode.
    static kit::Task<roomproto::ClientInfo> clientInfo();
};

// The network word for a connectivity list, first matching rule wins.
QString networkWordFor(const platform::ConnectivityList &list);

// True for "https" and "wss".
bool isSecureScheme(const QUrl &url);

// Whether an access token may travel to `url`: only over TLS, except to a loopback address.
bool mayCarryAccessToken(const QUrl &url);

struct SdkHttpResponse {
    int statusCode = 0;
    QString body;
};

// Requests to the room server give up after this long, so a silent server cannot stall a
// connect for ever.
inline constexpr std::int64_t kSdkHttpTimeoutMs = 10'000;

// One GET on a fresh HTTP client, closed when the request has ended. Any status is a success;
// transport failures and the time-out (kit::TimeoutError) pass through.
kit::Task<SdkHttpResponse> sdkHttpGet(QUrl url, platform::HttpHeaders headers,
                                      std::int64_t timeoutMs = kSdkHttpTimeoutMs);

using SdkHttpGet = std::function<kit::Task<SdkHttpResponse>(QUrl, platform::HttpHeaders)>;

} // namespace roomwire
