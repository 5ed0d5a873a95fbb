/*
 * Reads and writes a typing-status record through one field table that drives both directions.
 */
#include "chatcore_kit/src/models/input_status_changed_data.h"

#include "chatcore_kit/src/models/json_fields.h"

namespace chatcore {

namespace {

using json::field;

// `platformIDs` is a plain vector: absent or null leaves it empty, and empty is written as [], not
// null.
constexpr json::Field<InputStatusChangedData> kInputStatusChangedData[] = {
    field<&InputStatusChangedData::userID, json::required>("userID"),
    field<&InputStatusChangedData::conversationID, json::required>("conversationID"),
    field<&InputStatusChangedData::platformIDs>("platformIDs"),
};

} // namespace

CHATCORE_JSON_RECORD(InputStatusChangedData, kInputStatusChangedData)

} // namespace chatcore
