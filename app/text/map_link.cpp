/*
 * Turns a coordinate into display text or a map-search link, and typed text back into a
 * coordinate.
 */
#include "app/text/map_link.h"

#include <QRegularExpression>

#include <cmath>

namespace sarn {

QString coordText(double lat, double lng) {
    return QString::number(lat, 'f', 5) + QStringLiteral(", ") + QString::number(lng, 'f', 5);
}

// The pattern covers the whole text and wants a digit before any decimal point: "13.7563，100.5018"
// and "13.7563 100.5018" parse, while ".5,1", "+1,2" and "1,,2" give none.
std::optional<LatLng> parseLatLng(const QString &text) {
    // Digits are ASCII only (a number must convert); white space is any Unicode blank.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(-?[0-9]+(?:\.[0-9]+)?)\s*[,，\s]\s*(-?[0-9]+(?:\.[0-9]+)?)\s*$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool okLat = false, okLng = false;
    const double lat = m.captured(1).toDouble(&okLat);
    const double lng = m.captured(2).toDouble(&okLng);
    // The limits themselves are valid: 90 and -180 pass, 90.1 as a latitude does not.
    if (!okLat || !okLng || std::abs(lat) > 90 || std::abs(lng) > 180) return std::nullopt;
    return LatLng{lat, lng};
}

// The comma is percent-encoded with the rest of the query, so 13.7563 and 100.5018 end in
// "query=13.756300%2C100.501800".
QUrl googleMapsUri(double lat, double lng) {
    const QString query =
        QString::number(lat, 'f', 6) + QLatin1Char(',') + QString::number(lng, 'f', 6);
    const QByteArray encoded = "https://" + QByteArray(kMapsHost) +
                               "/maps/search/?api=1&query=" + QUrl::toPercentEncoding(query);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

} // namespace sarn
