/*
 * Builds the URLs the client connects to, decides which of them may carry a token, and runs single
 * HTTP GETs. buildUri() gathers the network word and the client information first, then joins
 * path, query and scheme. Test mode replaces both values with fixed ones. No state is kept between
 * calls.
 */
#include "roomwire/src/core/utils.h"

#include "platform/connectivity.h"
#include "roomwire/src/support/test_mode.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrlQuery>

#include <memory>

namespace roomwire {

namespace {

// Key and value are both percent-encoded, so separators inside a value cannot split the query: a
// sid of "a&b" becomes "sid=a%26b".
void addPair(QString &query, const QString &key, const QString &value) {
    if (!query.isEmpty()) query += QLatin1Char('&');
    query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
             QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

kit::Task<QUrl> Utils::buildUri(QString url, ConnectOptions, RoomOptions roomOptions,
                                BuildUriOptions options) {
    QUrl uri(url);
    // forceSecure can raise a plain URL to TLS, but leaving it false does not lower a secure one.
    const bool secure = options.forceSecure || isSecureScheme(uri);

    QStringList segments;
    // Empty parts are skipped, so doubled or trailing slashes vanish: "/a//b/" gives "/a/b/rtc",
    // or "/a/b/rtc/validate" for validation.
    for (const QString &s : uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments << s;
    segments << QStringLiteral("rtc");
    if (options.validate) segments << QStringLiteral("validate");

    kit::Task<QString> networkTask = getNetworkType();
    const QString network = co_await std::move(networkTask);
    kit::Task<roomproto::ClientInfo> infoTask = clientInfo();
    const roomproto::ClientInfo info = co_await std::move(infoTask);

    QString query;
    addPair(query, "auto_subscribe", "1");
    addPair(query, "adaptive_stream", roomOptions.adaptiveStream ? "1" : "0");
    // The reason and the sid are sent only together with the reconnect flag; set without it, they
    // are ignored.
    if (options.reconnect) {
        addPair(query, "reconnect", "1");
        if (options.reconnectReason)
            addPair(query, "reconnect_reason",
                    QString::number(static_cast<int>(*options.reconnectReason)));
        if (options.sid) addPair(query, "sid", *options.sid);
    }
    addPair(query, "protocol", QString::number(kProtocolVersion));
    addPair(query, "client_protocol", QString::number(kClientProtocolVersion));
    addPair(query, "capabilities", "CAP_COMPRESSION_DEFLATE_RAW");
    addPair(query, "sdk", kSdkIdentifier);
    addPair(query, "version", kSdkVersion);
    addPair(query, "network", network);
    addPair(query, "os", QString::fromStdString(info.os()));

    // Starting from a copy keeps the host and port of the server URL, while scheme, path, query
    // and fragment are replaced.
    QUrl out(uri);
    if (options.validate) {
        out.setScheme(secure ? "https" : "http");
    } else {
        out.setScheme(secure ? "wss" : "ws");
    }
    out.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')));
    // The pairs are already encoded, so the query is handed over in strict mode, without QUrl's
    // tolerant corrections.
    out.setQuery(query, QUrl::StrictMode);
    out.setFragment(QString());
    co_return out;
}

QString networkWordFor(const platform::ConnectivityList &list) {
    using K = platform::ConnectivityKind;
    const std::pair<K, const char *> rules[] = {
        {K::none, "empty"},     {K::mobile, "cellular"},     {K::wifi, "wifi"},
        {K::ethernet, "wired"}, {K::bluetooth, "bluetooth"}, {K::other, "other"},
        {K::vpn, "vpn"},
    };
    // The order of the rules decides, not the order of the list: {vpn, wifi} gives "wifi", and a
    // list containing `none` gives "empty" whatever else it holds. An empty list falls through to
    // "empty" as well.
    for (const auto &[kind, word] : rules)
        if (platform::contains(list, kind)) return QString::fromLatin1(word);
    return QStringLiteral("empty");
}

kit::Task<QString> Utils::getNetworkType() {
    // Returns before the platform is asked, so tests do not depend on the machine's network.
    if (rwPlatformIsTestImplementation()) co_return QStringLiteral("wifi");
    kit::Task<platform::ConnectivityList> check = platform::Connectivity::I().checkConnectivity();
    const platform::ConnectivityList list = co_await std::move(check);
    co_return networkWordFor(list);
}

kit::Task<roomproto::ClientInfo> Utils::clientInfo() {
    roomproto::ClientInfo info;
    info.set_os(rwPlatformIsTestImplementation() ? "test" : "windows");
    co_return info;
}

bool isSecureScheme(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("wss");
}

bool mayCarryAccessToken(const QUrl &url) {
    if (isSecureScheme(url)) return true;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    QHostAddress address;
    // setAddress() accepts literal addresses and does no name lookup. A host name other than
    // "localhost" is therefore refused without TLS, even if it would resolve to loopback.
    return address.setAddress(host) && address.isLoopback();
}

namespace {

kit::Task<SdkHttpResponse> runGet(std::shared_ptr<platform::HttpClient> client, QUrl url,
                                  platform::HttpHeaders headers, std::int64_t timeoutMs) {
    // The error is held back so that close() runs after success and failure alike; only then is it
    // thrown on to the caller. The body is read before the client is closed.
    std::exception_ptr error;
    SdkHttpResponse out;
    try {
        kit::Task<platform::HttpResponse> get =
            client->get(std::move(url), std::move(headers), timeoutMs);
        platform::HttpResponse response = co_await std::move(get);
        out.statusCode = response.status;
        out.body = response.text();
    } catch (...) {
        error = std::current_exception();
    }
    client->close();
    if (error) std::rethrow_exception(error);
    co_return out;
}

} // namespace

kit::Task<SdkHttpResponse> sdkHttpGet(QUrl url, platform::HttpHeaders headers,
                                      std::int64_t timeoutMs) {
    // The client is shared with runGet(), whose frame holds its own reference for as long as the
    // request is suspended.
    auto client = std::make_shared<platform::HttpClient>();
    kit::Task<SdkHttpResponse> task = runGet(client, std::move(url), std::move(headers), timeoutMs);
    SdkHttpResponse response = co_await std::move(task);
    co_return response;
}

} // namespace roomwire
