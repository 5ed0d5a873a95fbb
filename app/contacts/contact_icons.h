#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace sarn {

// The line icons of the directory screens, drawn here so they need no icon font.
enum class ContactIcon {
    personAdd,
    orgTree,
    group,
    forum,
    personSearch,
    personOff,
    groupOff,
    building,
    folder,
    tag,
    chevron,
    checked,
    unchecked,
    search
};

QPixmap contactPixmap(ContactIcon kind, int size, const QColor &color, qreal dpr = 1.0);
QIcon contactIcon(ContactIcon kind, const QColor &color, int size = 24);

} // namespace sarn
