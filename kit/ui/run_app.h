#pragma once

class QWidget;

namespace kit {

// Shows `root` in the attached engine's view (alone without an engine) and reports the first
// frame to the engine once it has been painted.
void runApp(QWidget *root);

} // namespace kit
