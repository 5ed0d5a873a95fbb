#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace sarn {

// A coordinate in degrees.
struct LatLng {
    double lat = 0;
    double lng = 0;
};

// The host of the map-search links.
inline constexpr char kMapsHost[] = "www.google.com";

// "13.75630, 100.50180": both values with exactly 5 decimals.
QString coordText(double lat, double lng);

// Two numbers typed by the user, separated by ",", "，" or white space; none when the text is
// anything else or a value lies outside ±90 / ±180.
std::optional<LatLng> parseLatLng(const QString &text);

// The map-search link of the coordinate, for the external browser.
QUrl googleMapsUri(double lat, double lng);

} // namespace sarn
