/*
 * Converts read receipts and revocation notices between JSON and structs through key tables.
 * Revocations need only their table, while receipts have a hand-written reader that accepts two
 * names for the reader's id and checks one key it does not keep.
 */
#include "chatcore_kit/src/models/message_notices.h"

#include "chatcore_kit/src/models/json_fields.h"

namespace chatcore {

namespace {

using json::field;

// "uid" where the core has one, else "userID".
void readUserID(json::Reader &r, std::string_view key, ReadReceiptInfo &e) {
    // "uid" wins when both keys are present: with "uid" as "a" and "userID" as "b" the result is
    // "a", and the second key is not looked at here.
    e.userID = r.text("uid");
    if (!e.userID) e.userID = r.text(key);
}

constexpr json::Field<ReadReceiptInfo> kReadReceiptInfo[] = {
    field<&ReadReceiptInfo::userID>("userID").readWith(readUserID),
    field<&ReadReceiptInfo::msgIDList, json::textForms>("msgIDList"),
    field<&ReadReceiptInfo::readTime>("readTime"),
    field<&ReadReceiptInfo::msgFrom>("msgFrom"),
    field<&ReadReceiptInfo::contentType>("contentType"),
    field<&ReadReceiptInfo::sessionType>("sessionType"),
};

constexpr json::Field<RevokedInfo> kRevokedInfo[] = {
    field<&RevokedInfo::revokerID>("revokerID"),
    field<&RevokedInfo::revokerRole>("revokerRole"),
    field<&RevokedInfo::revokerNickname>("revokerNickname"),
    field<&RevokedInfo::clientMsgID>("clientMsgID"),
    field<&RevokedInfo::revokeTime>("revokeTime"),
    field<&RevokedInfo::sourceMessageSendTime>("sourceMessageSendTime"),
    field<&RevokedInfo::sourceMessageSendID>("sourceMessageSendID"),
    field<&RevokedInfo::sourceMessageSenderNickname>("sourceMessageSenderNickname"),
    field<&RevokedInfo::sessionType>("sessionType"),
};

} // namespace

// Written out instead of using the macro because of the extra look at "groupID", which has no
// table row and so does not appear in the output either.
ReadReceiptInfo ReadReceiptInfo::fromJson(const kit::Value &json) {
    json::Reader r(json, "ReadReceiptInfo");
    ReadReceiptInfo e;
    json::readFields(r, kReadReceiptInfo, e);
    // The receipt's group is checked for its kind but not kept: receipts are one-to-one.
    r.text("groupID");
    return e;
}

kit::Value ReadReceiptInfo::toJson() const { return json::write(*this, kReadReceiptInfo); }

CHATCORE_JSON_RECORD(RevokedInfo, kRevokedInfo)

} // namespace chatcore
