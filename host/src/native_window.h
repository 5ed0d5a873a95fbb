#pragma once

class QWidget;

namespace wirrel {

// What the desktop adds to the main window before it is first shown: on Windows the title bar
// follows the user's app theme, now and on every colourisation change. Nothing elsewhere.
void prepareNativeWindow(QWidget &window);

} // namespace wirrel
