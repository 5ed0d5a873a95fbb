/*
 * Answers where the service lives and which URLs the program may treat as its own. The address
 * getters and the origin checks read one endpoint set through current(), which picks the test
 * override when one is set and the build's values otherwise. mayCarrySecrets() stands apart,
 * judging scheme and host alone. isServiceOrigin() compares whole origins first and then falls
 * back to the base domain, while secureUrl() rewrites text for that same domain.
 */
#include "app/config.h"

#include "app/config_values.h"

#include <QHostAddress>
#include <QUrl>

#include <optional>

namespace sarn {

namespace {

// While set, this replaces the build's values as a whole; empty means the build's values apply.
std::optional<Config::Endpoints> g_testEndpoints;

const Config::Endpoints &current() {
    // Built on the first call and then kept, so a later change of the port variable does not reach
    // the getters.
    static const Config::Endpoints built = Config::builtIn();
    return g_testEndpoints ? *g_testEndpoints : built;
}

// The scheme of `url` as spoken over HTTP: ws and wss are upgrades of http and https.
QString webScheme(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("ws")) return QStringLiteral("http");
    if (scheme == QLatin1String("wss")) return QStringLiteral("https");
    return scheme;
}

int portOf(const QUrl &url, const QString &scheme) {
    return url.port(scheme == QLatin1String("https") ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QString &endpoint) {
    const QUrl b(endpoint);
    // An endpoint that is empty or has no host matches nothing.
    if (!b.isValid() || b.host().isEmpty()) return false;
    const QString scheme = webScheme(a);
    return scheme == webScheme(b) && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           portOf(a, scheme) == portOf(b, scheme);
}

} // namespace

Config::Endpoints Config::builtIn() {
    Endpoints e{
        QStringLiteral(SARN_CFG_IM_API),   QStringLiteral(SARN_CFG_IM_WS),
        QStringLiteral(SARN_CFG_CHAT_API), QStringLiteral(SARN_CFG_TRANSLATOR_API),
        QStringLiteral(SARN_CFG_WEB_SITE), QStringLiteral(SARN_CFG_BASE_DOMAIN),
    };
#if SARN_CFG_LOCAL_STACK
    // Only the port moves; the host stays the loopback address of the build.
    bool ok = false;
    const uint port = qEnvironmentVariable("SARN_LOCAL_STACK_PORT").toUInt(&ok);
    // Text that is not a number leaves ok false; that, 0 and anything above 65535 keep the port of
    // the build.
    if (ok && port > 0 && port <= 65535) {
        for (QString *url : {&e.imApi, &e.imWs, &e.chatApi, &e.translatorApi}) {
            QUrl u(*url);
            u.setPort(int(port));
            *url = u.toString(QUrl::StripTrailingSlash);
        }
    }
#endif
    return e;
}

bool Config::localStack() { return SARN_CFG_LOCAL_STACK != 0; }

bool Config::mayCarrySecrets(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("ws")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool Config::isServiceOrigin(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    const QString scheme = webScheme(url);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    const Endpoints &e = current();
    // Plain http can pass here, by matching an endpoint exactly; the domain rule below demands
    // https.
    for (const QString *endpoint : {&e.imApi, &e.imWs, &e.chatApi, &e.translatorApi, &e.webSite})
        if (sameOrigin(url, *endpoint)) return true;
    if (scheme != QLatin1String("https")) return false;
    const QString domain = e.baseDomain.toLower();
    const QString host = url.host().toLower();
    // The dot matters: for the domain "example.org", "a.example.org" passes and "badexample.org"
    // does not.
    return !domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain));
}

QString Config::imApi() { return current().imApi; }
QString Config::imWs() { return current().imWs; }
QString Config::chatApi() { return current().chatApi; }
QString Config::translatorApi() { return current().translatorApi; }
QString Config::adminUrl() { return current().translatorApi + QStringLiteral("/admin"); }
QString Config::privacyUrl() { return current().webSite + QStringLiteral("/privacy"); }
QString Config::termsUrl() { return current().webSite + QStringLiteral("/terms"); }
QString Config::baseDomain() { return current().baseDomain; }
QString Config::defaultVerifyCode() { return QStringLiteral(SARN_CFG_DEFAULT_VERIFY_CODE); }

void Config::setEndpointsForTest(const Endpoints &endpoints) { g_testEndpoints = endpoints; }

void Config::resetForTest() { g_testEndpoints.reset(); }

QString Config::secureUrl(const QString &url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme() != QStringLiteral("http")) return url;
    const QString domain = baseDomain().toLower();
    const QString host = parsed.host().toLower();
    if (domain.isEmpty() || (host != domain && !host.endsWith(QChar('.') + domain))) return url;
    // Only the scheme changes; the rest of the text is kept as it was written, not re-encoded.
    const qsizetype colon = url.indexOf(QChar(':'));
    if (colon < 0 || url.left(colon).compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0)
        return url;
    return QStringLiteral("https") + url.mid(colon);
}

} // namespace sarn
