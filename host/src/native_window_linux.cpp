#include "host/src/native_window.h"

namespace wirrel {

void prepareNativeWindow(QWidget &) {}

} // namespace wirrel
