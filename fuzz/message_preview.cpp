// The one-line preview of a message that a peer sent: the first byte says whether the
// conversation is a group and whether the reader is its sender, the rest is the message as the
// IM core's reply brings it. Group notices, call records, reactions and custom bodies inside
// are read by the preview.

#include "app/signed_in.h"
#include "app/text/message_preview.h"
#include "chatcore_kit/src/models/message.h"
#include "chatcore_kit/src/utils.h"
#include "kit/errors.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const bool isGroup = data[0] & 1;
    const std::optional<QString> me =
        data[0] & 2 ? std::optional<QString>(QStringLiteral("u1001")) : std::nullopt;
    sarn::SignedIn::I().userID = me;
    const kit::Value reply(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    try {
        const auto message = chatcore::Utils::toObj<chatcore::Message>(reply);
        (void)sarn::previewOf(message, isGroup, me);
        (void)sarn::systemNoticeText(message);
        (void)sarn::isReaction(message);
        (void)sarn::isReactionOffEx(message.ex);
        (void)sarn::canEmojiReply(message, me, data[0] & 4);
    } catch (const kit::FormatError &) {
    }
    return 0;
}
