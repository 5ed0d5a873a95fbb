#pragma once

#include <QString>

namespace sarn {

// Names Windows keeps for devices, with or without an extension ("nul.txt" is the device too).
bool isReservedName(const QString &name);

// Network shares and device namespaces, in either slash form: "\\server\share", "//server",
// "\\?\", "\\.\"; and the Unix device and kernel trees. A path carried in a message must not
// lead the app to touch any of them.
bool isNetworkOrDevicePath(const QString &path);

} // namespace sarn
