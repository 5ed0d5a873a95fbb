#pragma once

#include <QString>

#include <cstdint>

namespace sarn {

enum class FileKind { image, video, file };

// A video longer than this many bytes is not sent.
constexpr std::int64_t kVideoLimit = 200LL * 1024 * 1024;

// By the extension (the text after the last ".", any case): pictures and videos; anything
// else is a file.
FileKind fileKindOf(const QString &path);

// The name a file shows and is sent under: the last component of its path, whichever of "/"
// and "\" separates it, so a whole local path never leaves the machine.
QString fileNameOf(const QString &path);

} // namespace sarn
