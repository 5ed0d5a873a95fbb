#pragma once

// The decisions of a message row that need no widget: which parts a row has, the fixed sizes of
// the media bubbles, the size and call-record texts, the read mark and the retry action. The row
// widgets draw what these give.

#include "app/chat/rows/row_host.h"
#include "app/calls/call_messages.h"
#include "chatcore_kit/src/models/message.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sarn {

namespace rowsize {
constexpr int kPictureWidth = 200;
constexpr double kPictureMinHeight = 90;
constexpr double kPictureMaxHeight = 280;
constexpr double kPictureDefaultHeight = 140;
constexpr int kVideoWidth = 200;
constexpr double kVideoMinHeight = 110;
constexpr double kVideoMaxHeight = 300;
constexpr double kVideoDefaultHeight = 150;
constexpr int kVoiceMinWidth = 72;
constexpr int kVoiceMaxWidth = 220;
constexpr int kVoicePerSecond = 4;
constexpr int kFileCardWidth = 240;
constexpr int kCardWidth = 230; // merged history, location
constexpr int kAvatar = 40;
constexpr int kAvatarGap = 8;
constexpr int kReactionSlot = 30;
constexpr int kSideMargin = 10;
constexpr int kGroupSpacing = 2; // above and below a continuing row
constexpr int kRowTop = 8;
constexpr int kRowBottom = 6;
constexpr double kColumnShare = 0.72; // of the window's width
constexpr int kTickDiameter = 7;
constexpr std::int64_t kHoverFadeMs = 120;
} // namespace rowsize

// Content types the rows tell apart.
namespace ctype {
constexpr std::int64_t text = 101, picture = 102, voice = 103, video = 104, file = 105,
                       merged = 107, location = 109, custom = 110, quote = 114, firstNotice = 1000,
                       revoke = 2101;
} // namespace ctype

// The message's size text: "" for none or 0 and below, else bytes, KB or MB with one decimal.
QString _fmtSize(std::optional<std::int64_t> bytes);

// Heights of the picture and video bubbles, computed from the sizes the message carries so the
// list never moves when the picture arrives.
double pictureBubbleHeight(const chatcore::Message &message);
double videoBubbleHeight(const chatcore::Message &message);
int voiceBubbleWidth(const chatcore::Message &message);

// The text of a one-to-one call record; `own`: this user placed the call.
QString callRecordText(const CallRecord &record, bool own);
// The text of a group-call record.
QString groupCallRecordText(const GroupCallRecord &record);

enum class RowKind {
    // "你撤回了一条消息" / "对方撤回了一条消息".
    revoked,
    // Avatar and bubble.
    message,
    // A centred system notice (content types from 1000 up).
    notice
};

// What entry `index` of the host's shown list consists of.
struct RowShape {
    RowKind kind = RowKind::message;
    // A time bar stands above the row, showing `time`.
    bool timeBar = false;
    std::int64_t time = 0;
    bool mine = false;
    // Drawn as part of the group of the message above it: no avatar, no name, 2 px spacing.
    bool continues = false;
    // `Remarks.name` of the sender, "" when the message names nobody.
    QString senderName;
};
RowShape rowShape(ChatRowHost &host, int index);

// Whether the client id marks a message the screen made before the IM core knew it.
bool isPendingId(const std::optional<std::string> &clientMsgID);

// `_isRead`: the read flag or a reported read receipt.
bool _isRead(ChatRowHost &host, const chatcore::Message &message);

// `_tick`: none when no read mark is drawn, else whether the mark shows "read".
std::optional<bool> _tick(ChatRowHost &host, int index);

// `_retryFor`: the recorded action, or a resend of a failed sent message; none otherwise.
std::optional<SendAction> _retryFor(ChatRowHost &host, const chatcore::Message &message);

// The translation a text or quote bubble shows, and whether the message needs none.
struct TranslationInputs {
    std::optional<QString> translation;
    bool noTranslation = true;
};
TranslationInputs translationInputs(ChatRowHost &host, const chatcore::Message &message, bool mine);

// The text of a text message or of a quote's own words; "" for other types.
QString messageText(const chatcore::Message &message);

} // namespace sarn
