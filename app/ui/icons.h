#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <functional>

class QPainter;

namespace sarn {

// The line icons of every screen, drawn in code so they need no icon font. The filled variants
// are the selected tab items.
enum class IconKind {
    // Navigation and actions.
    back,
    chevron,
    close,
    check,
    add,
    copy,
    settings,
    search,
    searchOff,
    refresh,
    bin,
    backspace,
    openInNew,
    download,
    translate,
    // People and the directory.
    groups,
    group,
    groupOff,
    peopleOutline,
    peopleFilled,
    personOutline,
    personFilled,
    personAdd,
    personSearch,
    personOff,
    orgTree,
    building,
    folder,
    tag,
    checkCircle,
    unchecked,
    // Conversations and notices.
    chat,
    chatOutline,
    chatFilled,
    forum,
    appsOutline,
    appsFilled,
    megaphone,
    notificationsOff,
    cloudOff,
    error,
    addReaction,
    // Media and message kinds.
    play,
    pause,
    stop,
    playCircle,
    playMark,
    phone,
    videoCamera,
    file,
    place,
    brokenImage
};

// `kind` in `color` on a transparent square of `size` logical pixels, at `dpr`.
QPixmap iconPixmap(IconKind kind, int size, const QColor &color, qreal dpr = 1.0);
QIcon icon(IconKind kind, const QColor &color);
// One size only, sharp at 1× and 2×: for a picture shown at exactly `size`.
QIcon icon(IconKind kind, const QColor &color, int size);

// A transparent square of `size` logical pixels at `dpr`, antialiased, on which `draw` paints in
// a 24 x 24 grid: the one canvas of every icon drawn in code.
QPixmap paintedIcon(int size, qreal dpr, const std::function<void(QPainter &)> &draw);

} // namespace sarn
