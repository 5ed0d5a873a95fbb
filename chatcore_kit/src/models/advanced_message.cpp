/*
 * Describes one page of history as a table of JSON keys and members, from which the record's
 * conversions are made.
 */
#include "chatcore_kit/src/models/advanced_message.h"

#include "chatcore_kit/src/models/json_fields.h"

namespace chatcore {

namespace {

using json::field;

// Only messageList is marked lenient, and no row is marked required.
constexpr json::Field<AdvancedMessage> kAdvancedMessage[] = {
    field<&AdvancedMessage::messageList, json::lenient>("messageList"),
    field<&AdvancedMessage::isEnd>("isEnd"),
    field<&AdvancedMessage::errCode>("errCode"),
    field<&AdvancedMessage::errMsg>("errMsg"),
    field<&AdvancedMessage::lastMinSeq>("lastMinSeq"),
};

} // namespace

CHATCORE_JSON_RECORD(AdvancedMessage, kAdvancedMessage)

} // namespace chatcore
