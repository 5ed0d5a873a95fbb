/*
 * Maps conversation rows and conversation settings to JSON through field tables. A row read from
 * the core goes through kConversationInfo, where latestMsg has a reader of its own so that a bad
 * last message cannot spoil the rest. Settings take the opposite path and are only written.
 */
#include "chatcore_kit/src/models/conversation_info.h"

#include "chatcore_kit/src/models/json_fields.h"
#include "kit/errors.h"
#include "kit/json_read.h"

namespace chatcore {

namespace {

using json::field;

// The IM core hands the last message either as an object or as the JSON text of one. Nothing
// about it may fail the conversation: a list reply fails whole when one entry fails.
std::optional<Message> readLatestMsg(const kit::Value *v) {
    // An absent key counts as no last message.
    if (!v) return std::nullopt;
    // Covers both the parsing of the text and the decoding of the message, since either may raise
    // FormatError. Other exception types still pass through.
    try {
        if (v->is_string()) {
            // Valid JSON is not enough: the text "[1]" parses but is not an object, so it gives no
            // message.
            const auto parsed = kit::readJson(v->get_ref<const std::string &>());
            if (!parsed.is_object()) return std::nullopt;
            return Message::fromJson(parsed);
        }
        if (v->is_object()) return Message::fromJson(*v);
    } catch (const kit::FormatError &) {
    }
    // Reached after a FormatError, or when the value is neither text nor object, such as a number
    // or null.
    return std::nullopt;
}

// Only conversationID and unreadCount are required, matching the two members that are not
// optional.
constexpr json::Field<ConversationInfo> kConversationInfo[] = {
    field<&ConversationInfo::conversationID, json::required>("conversationID"),
    field<&ConversationInfo::conversationType>("conversationType"),
    field<&ConversationInfo::userID>("userID"),
    field<&ConversationInfo::groupID>("groupID"),
    field<&ConversationInfo::showName>("showName"),
    field<&ConversationInfo::faceURL>("faceURL"),
    field<&ConversationInfo::recvMsgOpt>("recvMsgOpt"),
    field<&ConversationInfo::unreadCount, json::required>("unreadCount"),
    field<&ConversationInfo::latestMsg>("latestMsg")
        .readWith([](json::Reader &r, std::string_view key, ConversationInfo &c) {
            // Assigns in every case, so an unreadable message clears the member.
            c.latestMsg = readLatestMsg(r.find(key));
        }),
    field<&ConversationInfo::latestMsgSendTime>("latestMsgSendTime"),
    field<&ConversationInfo::draftText>("draftText"),
    field<&ConversationInfo::draftTextTime>("draftTextTime"),
    field<&ConversationInfo::isPinned>("isPinned"),
    field<&ConversationInfo::isPrivateChat>("isPrivateChat"),
    field<&ConversationInfo::burnDuration>("burnDuration"),
    field<&ConversationInfo::isNotInGroup>("isNotInGroup"),
    field<&ConversationInfo::groupAtType>("groupAtType"),
    field<&ConversationInfo::ex>("ex"),
    field<&ConversationInfo::isMsgDestruct>("isMsgDestruct"),
    field<&ConversationInfo::msgDestructTime>("msgDestructTime"),
};

// Written only: the settings of one conversation sent to the core.
constexpr json::Field<ConversationReq> kConversationReq[] = {
    field<&ConversationReq::userID>("userID"),
    field<&ConversationReq::groupID>("groupID"),
    field<&ConversationReq::recvMsgOpt>("recvMsgOpt"),
    field<&ConversationReq::isPinned>("isPinned"),
    field<&ConversationReq::isPrivateChat>("isPrivateChat"),
    field<&ConversationReq::ex>("ex"),
    field<&ConversationReq::burnDuration>("burnDuration"),
    field<&ConversationReq::isMsgDestruct>("isMsgDestruct"),
    field<&ConversationReq::msgDestructTime>("msgDestructTime"),
    field<&ConversationReq::groupAtType>("groupAtType"),
};

} // namespace

// ConversationReq stays out of this macro because it declares no fromJson.
CHATCORE_JSON_RECORD(ConversationInfo, kConversationInfo)

kit::Value ConversationReq::toJson() const { return json::write(*this, kConversationReq); }

} // namespace chatcore
