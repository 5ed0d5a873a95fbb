#pragma once

#include <QString>

#include <exception>

namespace sarn {

// The one-line text a screen shows for `error`, already translated: one of seven fixed
// sentences (signed in elsewhere, sign-in expired, network down, service unavailable, wrong
// account or password, account disabled, operation failed). Never fails.
QString friendlyError(const std::exception &error);
QString friendlyError(std::exception_ptr error);

} // namespace sarn
