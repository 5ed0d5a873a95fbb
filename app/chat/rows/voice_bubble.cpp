/*
 * Lays out a voice message as a length and a mark, and redraws the mark whenever the player's
 * current message changes. The bubble keeps no playback state of its own beyond the result of the
 * last comparison; a tap goes to the callback it was given.
 */
#include "app/chat/rows/voice_bubble.h"

#include "app/ui/icons.h"
#include "app/chat/rows/row_rules.h"
#include "app/media/voice_player.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>

#include <utility>

namespace sarn {

namespace {
constexpr int kHeight = 40;
constexpr int kIcon = 20;
} // namespace

VoiceBubble::VoiceBubble(chatcore::Message message, bool mine, std::function<void()> onTap,
                         QWidget *parent)
    : BubbleFrame(mine ? rowcolor::ownBubble : rowcolor::otherBubble, parent),
      _message(std::move(message)) {
    setObjectName(QStringLiteral("voiceBubble"));
    setFixedSize(voiceBubbleWidth(_message), kHeight);
    // A message without a sound element or a duration shows 0″.
    const std::int64_t seconds = _message.soundElem ? _message.soundElem->duration.value_or(0) : 0;
    _seconds = rowLabel(QString::number(seconds) + QStringLiteral("″"), 14, colors::text, this);
    _seconds->setObjectName(QStringLiteral("voiceSeconds"));
    _icon = new kit::PlainLabel(this);
    _icon->setFixedSize(kIcon, kIcon);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(6);
    // The stretch pushes the content to one side, and the order is mirrored so that the mark is
    // outermost on both.
    if (mine) {
        layout->addStretch(1);
        layout->addWidget(_seconds);
        layout->addWidget(_icon);
    } else {
        layout->addWidget(_icon);
        layout->addWidget(_seconds);
        layout->addStretch(1);
    }
    setOnTap(std::move(onTap));
    _listener = VoicePlayer::I().playing.addListener([this] { follow(); }, this);
    // The listener reports later changes, so this first call sets the mark for a message that is
    // already playing.
    follow();
}

// The callback uses this bubble's members, so it is cut off before they are destroyed.
VoiceBubble::~VoiceBubble() { QObject::disconnect(_listener); }

void VoiceBubble::follow() {
    const auto &now = VoicePlayer::I().playing.value();
    // A message without a client id cannot be matched and shows "play".
    _playing = now && _message.clientMsgID && *now == QString::fromStdString(*_message.clientMsgID);
    _icon->setPixmap(iconPixmap(_playing ? IconKind::stop : IconKind::play, kIcon, colors::text,
                                devicePixelRatioF()));
}

} // namespace sarn
