#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace sarn {

// The line icons of the search screen, drawn here so they need no icon font.
enum class SearchIcon { search, searchOff, file, playCircle };

QPixmap searchIcon(SearchIcon kind, const QColor &color, int size, qreal dpr = 1.0);
QIcon searchIconSet(SearchIcon kind, const QColor &color);

} // namespace sarn
