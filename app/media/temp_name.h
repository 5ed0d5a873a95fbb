#pragma once

#include <QString>

namespace sarn {

// Creates a new empty file `prefix`<micros>`suffix` in the app's temporary folder, readable and
// writable by the user alone, and gives its path. <micros> is the clock's time in microseconds,
// raised past the last one handed out; a name that exists already (another process, or a file
// planted there) is never taken over: creation is exclusive, and the next number is tried.
// Throws kit::Exception when no file can be created.
QString uniqueTempPath(const QString &prefix, const QString &suffix = QString());

// The same for a new folder `prefix`<micros>, open to the user alone.
QString uniqueTempFolder(const QString &prefix);

} // namespace sarn
