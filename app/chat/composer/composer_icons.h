#pragma once

#include <QColor>
#include <QIcon>

namespace sarn {

enum class ComposerIcon { mic, keyboard, smiley, plusCircle, cancel, photo, folder, pin };

// The composer's line icons, drawn on the visual kit's 24 x 24 canvas.
QIcon composerIcon(ComposerIcon kind, const QColor &color, int size = 24);

} // namespace sarn
