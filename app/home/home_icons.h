#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace sarn {

// The line icons of the home and its tabs, drawn here so they need no icon font. The filled
// variants are the selected tab items.
enum class HomeIcon {
    chatOutline,
    chatFilled,
    peopleOutline,
    peopleFilled,
    appsOutline,
    appsFilled,
    personOutline,
    personFilled,
    search,
    searchOff,
    megaphone,
    notificationsOff,
    add,
    personAdd,
    settings,
    chevron,
    copy,
    close,
    check
};

// `kind` in `color` on a transparent square of `size` logical pixels, at `dpr`.
QPixmap homeIconPixmap(HomeIcon kind, int size, const QColor &color, qreal dpr = 1.0);
QIcon homeIcon(HomeIcon kind, const QColor &color);

} // namespace sarn
