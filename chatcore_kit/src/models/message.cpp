/*
 * Converts message records to and from JSON and makes copies of a message without the file paths
 * of this device. A record's table pairs JSON keys with struct members and serves both directions,
 * so a member without a row is neither read nor written. Messages can hold messages, which makes
 * both reading and path clearing recursive. Reading keeps its depth in a per-thread counter and
 * fails beyond the limit. `Message` has hand-written conversions because its reading adds the
 * depth check and a fallback for the read time.
 */
#include "chatcore_kit/src/models/message.h"

#include "chatcore_kit/src/models/json_fields.h"
#include "kit/errors.h"

namespace chatcore {

namespace {

// Depth of the messages being read on this thread, the outermost counting 1.
thread_local int readingDepth = 0;

// Counts one message for as long as the guard lives, so the depth drops again on a normal return
// and when an exception leaves the reader.
class NestingGuard {
public:
    NestingGuard() {
        // The check comes before the increment: with a limit of 32, the 32nd level sees 31 and
        // passes, the 33rd sees 32 and throws. A throwing constructor gets no destructor call, so
        // the count must still be unchanged here.
        if (readingDepth >= Message::maxNesting)
            throw json::TooDeepError("Message: nested deeper than " +
                                     std::to_string(Message::maxNesting) + " messages");
        ++readingDepth;
    }
    ~NestingGuard() { --readingDepth; }
    // A copy would decrement on destruction without having incremented.
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
};

} // namespace

namespace {

// Changes the message in place and leaves ids and URLs alone. Paths are named one by one, so a new
// path member in an element needs its own line here.
void clearLocalPaths(Message &m) {
    if (m.pictureElem) m.pictureElem->sourcePath.reset();
    if (m.soundElem) m.soundElem->soundPath.reset();
    if (m.videoElem) {
        m.videoElem->videoPath.reset();
        m.videoElem->snapshotPath.reset();
    }
    if (m.fileElem) m.fileElem->filePath.reset();
    if (m.quoteElem && m.quoteElem->quoteMessage) clearLocalPaths(*m.quoteElem->quoteMessage);
    if (m.mergeElem && m.mergeElem->multiMessage)
        for (Message &inner : *m.mergeElem->multiMessage)
            clearLocalPaths(inner);
}

} // namespace

Message Message::withoutLocalPaths() const {
    Message copy = *this;
    clearLocalPaths(copy);
    return copy;
}

namespace {

using json::field;

constexpr json::Field<AtUserInfo> kAtUserInfo[] = {
    field<&AtUserInfo::atUserID>("atUserID"),
    field<&AtUserInfo::groupNickname>("groupNickname"),
};

constexpr json::Field<AtTextElem> kAtTextElem[] = {
    field<&AtTextElem::text>("text"),
    field<&AtTextElem::atUserList, json::textForms>("atUserList"),
    field<&AtTextElem::isAtSelf>("isAtSelf"),
    field<&AtTextElem::atUsersInfo, json::ifKind>("atUsersInfo"),
    field<&AtTextElem::quoteMessage>("quoteMessage"),
};

constexpr json::Field<QuoteElem> kQuoteElem[] = {
    field<&QuoteElem::text>("text"),
    field<&QuoteElem::quoteMessage, json::ifKind>("quoteMessage"),
};

constexpr json::Field<MergeElem> kMergeElem[] = {
    field<&MergeElem::title>("title"),
    field<&MergeElem::abstractList, json::ifKind>("abstractList"),
    field<&MergeElem::multiMessage, json::ifKind | json::lenient>("multiMessage"),
};

// Rows bind by member pointer, so their order need not follow the struct: `sessionType` comes
// after `exMap` here. The key texts are not checked by the compiler.
constexpr json::Field<Message> kMessage[] = {
    field<&Message::clientMsgID>("clientMsgID"),
    field<&Message::serverMsgID>("serverMsgID"),
    field<&Message::createTime>("createTime"),
    field<&Message::sendTime>("sendTime"),
    field<&Message::sendID>("sendID"),
    field<&Message::recvID>("recvID"),
    field<&Message::msgFrom>("msgFrom"),
    field<&Message::contentType>("contentType"),
    field<&Message::senderPlatformID>("senderPlatformID"),
    field<&Message::senderNickname>("senderNickname"),
    field<&Message::senderFaceUrl>("senderFaceUrl"),
    field<&Message::groupID>("groupID"),
    field<&Message::localEx>("localEx"),
    field<&Message::seq>("seq"),
    field<&Message::isRead>("isRead"),
    field<&Message::hasReadTime>("hasReadTime"),
    field<&Message::status>("status"),
    field<&Message::offlinePush>("offlinePush"),
    field<&Message::attachedInfo>("attachedInfo"),
    field<&Message::ex>("ex"),
    field<&Message::exMap>("exMap"),
    field<&Message::sessionType>("sessionType"),
    field<&Message::pictureElem>("pictureElem"),
    field<&Message::soundElem>("soundElem"),
    field<&Message::videoElem>("videoElem"),
    field<&Message::fileElem>("fileElem"),
    field<&Message::atTextElem>("atTextElem"),
    field<&Message::locationElem>("locationElem"),
    field<&Message::customElem>("customElem"),
    field<&Message::quoteElem>("quoteElem"),
    field<&Message::mergeElem>("mergeElem"),
    field<&Message::notificationElem>("notificationElem"),
    field<&Message::faceElem>("faceElem"),
    field<&Message::attachedInfoElem>("attachedInfoElem"),
    field<&Message::isExternalExtensions>("isExternalExtensions"),
    field<&Message::isReact>("isReact"),
    field<&Message::textElem>("textElem"),
    field<&Message::cardElem>("cardElem"),
    field<&Message::advancedTextElem>("advancedTextElem"),
    field<&Message::typingElem>("typingElem"),
};

} // namespace

CHATCORE_JSON_RECORD(AtUserInfo, kAtUserInfo)
CHATCORE_JSON_RECORD(AtTextElem, kAtTextElem)
CHATCORE_JSON_RECORD(QuoteElem, kQuoteElem)
CHATCORE_JSON_RECORD(MergeElem, kMergeElem)

Message Message::fromJson(const kit::Value &json) {
    // Must be alive before the fields are read, since reading them can come back here for an inner
    // message.
    NestingGuard nesting;
    Message m = json::read(json, "Message", kMessage);
    // Fills a missing value only; a time of 0 given by the message itself is present and stays.
    if (!m.hasReadTime && m.attachedInfoElem) m.hasReadTime = m.attachedInfoElem->hasReadTime;
    return m;
}

kit::Value Message::toJson() const { return json::write(*this, kMessage); }

} // namespace chatcore
