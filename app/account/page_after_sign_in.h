#pragma once

#include "kit/task.h"

class QWidget;

namespace sarn {

// The page that follows a sign-in or a restored session: the home when the user has decided
// on AI translation, else the consent screen in its after-sign-in mode, also when loading the
// decision fails in any way. Never fails.
kit::Task<QWidget *> pageAfterSignIn();

} // namespace sarn
