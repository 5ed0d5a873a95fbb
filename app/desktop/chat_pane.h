#pragma once

#include "kit/task.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace sarn {

// Opens a conversation from `context`: a one-to-one chat with `userID` or a group chat with
// `groupID` (an empty id counts as absent). Inside the desktop shell it is shown in the content
// pane and the task ends once it is; elsewhere the conversation screen is pushed on the
// navigator of `context` and the task ends when it is closed, at once when there is no
// navigator.
kit::Task<> openChatPane(QWidget *context, QString title, std::optional<QString> userID,
                         std::optional<QString> groupID);

// Opens the page that `builder` makes: inside the desktop shell in place of the content pane's
// pages, elsewhere pushed on the navigator of `context`. Ends when the page is closed, at once
// when there is no navigator (nothing is built then).
kit::Task<> pushPane(QWidget *context, std::function<QWidget *()> builder);

} // namespace sarn
