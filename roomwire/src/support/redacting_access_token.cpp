#include "roomwire/src/support/redacting_access_token.h"

#include <QStringList>
#include <QUrl>

namespace roomwire {

namespace {

// Query keys compare in their decoded form ("access%5Ftoken" is the same key), with "+" as a
// blank as form encoding has it.
bool isAccessTokenKey(QStringView rawKey) {
    QString key = rawKey.toString();
    key.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(key.toUtf8()) == QLatin1String("access_token");
}

} // namespace

QString redactingAccessToken(const QString &url) {
    // A "?" inside the fragment does not start a query.
    qsizetype queryEnd = url.indexOf(QLatin1Char('#'));
    if (queryEnd < 0) queryEnd = url.size();
    const qsizetype queryStart = url.left(queryEnd).indexOf(QLatin1Char('?'));
    if (queryStart < 0) return url;

    const QStringList entries =
        url.mid(queryStart + 1, queryEnd - queryStart - 1).split(QLatin1Char('&'));
    QStringList redacted;
    bool found = false;
    for (const QString &entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QStringView key = eq < 0 ? QStringView(entry) : QStringView(entry).left(eq);
        if (isAccessTokenKey(key)) {
            redacted << key.toString() + QStringLiteral("=<redacted>");
            found = true;
        } else {
            redacted << entry;
        }
    }
    if (!found) return url;
    return url.left(queryStart + 1) + redacted.join(QLatin1Char('&')) + url.mid(queryEnd);
}

} // namespace roomwire
