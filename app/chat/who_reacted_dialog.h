#pragma once

#include "app/chat/reaction_index.h"
#include "kit/task.h"

class QWidget;

namespace sarn {

// The dialog of who reacted with one chip's emoji (object name "whoReacted"): the emoji large,
// "{0} 人回应" with the number of users, their names joined by "、" (centred, scrolling when
// long) and one "确定" button. Ends when it closes.
kit::Task<> showWhoReacted(QWidget *anchor, ReactionChip chip);

} // namespace sarn
