// A DLL the loader tests open by its full path: one export, and nothing else.
#include "kit/export.h"

SARN_C_EXPORT int sarn_probe_answer() { return 42; }
