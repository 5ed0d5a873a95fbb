#pragma once

#include "app/chat/rows/bubble_parts.h"
#include "chatcore_kit/src/models/message.h"

#include <functional>

class QLabel;

namespace sarn {

// The bubble of a voice message: its length in seconds and a play or stop mark, following the
// voice player. clamp(seconds × 4 + 72, 72, 220) px wide.
class VoiceBubble : public BubbleFrame {
    Q_OBJECT
public:
    VoiceBubble(chatcore::Message message, bool mine, std::function<void()> onTap,
                QWidget *parent = nullptr);
    ~VoiceBubble() override;

    // Whether the mark shows "stop": this message is the one playing.
    bool playing() const { return _playing; }
    QLabel *secondsLabel() const { return _seconds; }

private:
    void follow();

    chatcore::Message _message;
    QLabel *_icon = nullptr;
    QLabel *_seconds = nullptr;
    bool _playing = false;
    QMetaObject::Connection _listener;
};

} // namespace sarn
