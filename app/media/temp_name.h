#pragma once

#include <QString>

namespace sarn {

// `folder`/`prefix`<micros>`suffix`: a path no earlier call handed out. <micros> is the clock's
// time in microseconds, raised past the last one handed out, so two calls within one
// millisecond get paths of their own.
QString uniqueTempPathIn(const QString &folder, const QString &prefix,
                         const QString &suffix = QString());

// The same in the app's temporary folder. Throws kit::Exception when the folder cannot be had.
QString uniqueTempPath(const QString &prefix, const QString &suffix = QString());

} // namespace sarn
