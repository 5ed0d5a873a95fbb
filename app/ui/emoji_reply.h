#pragma once

#include "kit/task.h"

#include <QString>

#include <optional>

class QWidget;

namespace sarn {

// The widest the emoji-reply sheet grows, in logical pixels.
inline constexpr int kEmojiReplySheetMaxWidth = 460;

// A modal bottom sheet over the window of `context` holding the emoji panel (emoji only: no
// stickers, no backspace). Ends with the picked emoji, or none when the sheet is dismissed.
kit::Task<std::optional<QString>> showEmojiReplySheet(QWidget *context);

} // namespace sarn
