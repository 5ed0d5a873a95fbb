#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QWidget>

namespace sarn {

class ChatRowHost;

// Send states of a message (its `status`).
namespace sendstatus {
constexpr std::int64_t sending = 1, sent = 2, failed = 3;
}

// The bubble with its send state: a dark layer with a spinner over a picture, video or file
// being sent, a red mark on a failed one (text and quote bubbles show only the failed mark).
// A tap anywhere on a failed bubble opens the failed menu. Other bubbles come back as they are.
QWidget *_withSendState(ChatRowHost &host, const chatcore::Message &message, QWidget *bubble);

// The sheet of a failed message: "重新发送" when a retry action exists, and "删除", which takes
// the message off the screen only.
kit::Task<> _failedMenu(ChatRowHost &host, chatcore::Message message);

// Marks the message sending and hands it, with its retry action, to the sending pipeline.
void _retry(ChatRowHost &host, const chatcore::Message &message);

// The wrapper `_withSendState` puts around a bubble.
class SendStateWrap : public QWidget {
    Q_OBJECT
public:
    enum class Overlay { sending, failed };
    SendStateWrap(QWidget *bubble, Overlay overlay, std::function<void()> onFailedTap,
                  QWidget *parent = nullptr);
    Overlay overlay() const { return _overlay; }
    QWidget *bubble() const { return _bubble; }
    // The red mark of a failed bubble, none while sending.
    QWidget *errorMark() const { return _mark; }
    // Runs the failed bubble's tap as a click would.
    void tapFailed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *_bubble;
    Overlay _overlay;
    QWidget *_layer = nullptr;
    QWidget *_mark = nullptr;
};

} // namespace sarn
