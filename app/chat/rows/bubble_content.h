#pragma once

#include "chatcore_kit/src/models/message.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace sarn {

class ChatRowHost;

// `_g`: the tap action to put on a bubble. For another's message that can get a reaction, the
// action waits behind the screen's tap gate, and a second tap on the same message reacts instead;
// otherwise the action is given back as it is, so own messages open at once.
std::function<void()> _g(ChatRowHost &host, const chatcore::Message &message, bool mine,
                         std::function<void()> action);

// `_content`: the bubble of `message` (without its send state), parented to `parent`.
QWidget *_content(ChatRowHost &host, const chatcore::Message &message, bool mine,
                  const std::optional<QString> &translation, bool noTranslation, QWidget *parent);

} // namespace sarn
