#pragma once

#include "app/calls/call_messages.h"
#include "app/chat/rows/bubble_parts.h"
#include "chatcore_kit/src/models/message.h"

#include <QFont>
#include <QString>

namespace sarn {

// `text` laid out in `width` with at most `maxLines` lines, the last one cut with "…".
QString elideLines(const QString &text, const QFont &font, int width, int maxLines);

// A white card 240 px wide: the file's name (2 lines at most) and size, and a green file tile.
BubbleFrame *fileBubble(const chatcore::Message &message, QWidget *parent);

// A white card 230 px wide with a thin border: the title, two lines of the abstract, a divider
// and "聊天记录".
BubbleFrame *mergedBubble(const chatcore::Message &message, QWidget *parent);

// A white card 230 px wide: the place's description and a light green strip with the
// coordinates.
BubbleFrame *locationBubble(const chatcore::Message &message, QWidget *parent);

// `_callRecordBubble`: the media icon (dark for a call that took place, red otherwise) and the
// record's text; light green when own.
BubbleFrame *callRecordBubble(const CallRecord &record, bool own, QWidget *parent);

// A group call's record: started by someone, or ended with its length and size.
BubbleFrame *groupCallRecordBubble(const GroupCallRecord &record, QWidget *parent);

} // namespace sarn
