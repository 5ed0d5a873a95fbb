#pragma once

#include "kit/task.h"

#include <QString>

#include <optional>

namespace sarn {

// The program's version as the settings screens show it, "1.8.0 (18)"; nothing when the
// version cannot be read.
kit::Task<std::optional<QString>> readVersionLine();

} // namespace sarn
