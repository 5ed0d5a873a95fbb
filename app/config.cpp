#include "app/config.h"

#include "app/config_values.h"

#include <QUrl>

#include <optional>

namespace sarn {

namespace {

std::optional<Config::Endpoints> g_testEndpoints;

const Config::Endpoints &current() {
    static const Config::Endpoints built = Config::builtIn();
    return g_testEndpoints ? *g_testEndpoints : built;
}

} // namespace

Config::Endpoints Config::builtIn() {
    return Endpoints{
        QStringLiteral(SARN_CFG_IM_API),   QStringLiteral(SARN_CFG_IM_WS),
        QStringLiteral(SARN_CFG_CHAT_API), QStringLiteral(SARN_CFG_TRANSLATOR_API),
        QStringLiteral(SARN_CFG_WEB_SITE), QStringLiteral(SARN_CFG_BASE_DOMAIN),
    };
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
