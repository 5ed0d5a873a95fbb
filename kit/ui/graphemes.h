#pragma once

#include <QString>
#include <QStringList>

namespace kit {

// User-perceived characters (extended grapheme clusters): an emoji with its modifiers and
// joiners, a flag, a keycap or a letter with combining marks counts as one.

QStringList graphemes(const QString &text);
int graphemeCount(const QString &text);
// The first cluster; empty for an empty text.
QString firstGrapheme(const QString &text);
// `text` without its last cluster; empty stays empty.
QString dropLastGrapheme(const QString &text);

} // namespace kit
