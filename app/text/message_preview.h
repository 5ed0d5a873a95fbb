#pragma once

#include "chatcore_kit/src/models/message.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace sarn {

// One line describing a message for the conversation list, notifications and search: the body,
// preceded by "name: " for another member's message in a group. Empty for no message.
QString previewOf(const std::optional<chatcore::Message> &message, bool isGroup,
                  const std::optional<QString> &myID);

// The bracketed word that stands for a picture, voice, video, file or location message in
// previews and pushes; none for any other content type.
std::optional<QString> mediaPlaceholder(std::int64_t contentType);

// The preview body of a message, without a sender.
QString _body(const chatcore::Message &message);

// The text of a group notification (15xx), named after the people in its detail where they are
// known.
QString systemNoticeText(const chatcore::Message &message);

// A quote message (114) that the remote flag "reactionFold" lets show as an emoji reaction: its
// `ex` is {"k":"react",…}, it carries an emoji and the quoted message has a client id.
bool isReaction(const chatcore::Message &message);

// True when the reaction's `ex` marks the withdrawal of an earlier reaction ("off" 1 or true).
bool isReactionOffEx(const std::optional<std::string> &ex);

// True when the signed-in user may react to the message: another user's message that reached
// the server, is neither failed nor revoked, of a content kind that takes reactions.
bool canEmojiReply(const chatcore::Message &message, const std::optional<QString> &myID,
                   bool revoked);

} // namespace sarn
