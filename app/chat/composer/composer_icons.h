#pragma once

#include <QColor>
#include <QIcon>

namespace sarn {

enum class ComposerIcon { mic, keyboard, smiley, plusCircle, cancel, photo, folder, pin };

// The composer's line icons, drawn on the visual kit's 24 x 24 canvas scaled to the size they are
// shown at, when they are first shown.
QIcon composerIcon(ComposerIcon kind, const QColor &color);

} // namespace sarn
