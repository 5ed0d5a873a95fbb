/*
 * Defines the JSON form of the message elements and the records attached to them. Each struct has
 * one constant table of keys and members, and the macro lines at the end tie a table to its
 * struct's `fromJson` and `toJson`. Nested records, such as the renditions of a picture or the
 * upload progress, are converted by their own tables. Nothing here keeps state, and no table
 * depends on the order of the others. A new member needs a row in its table as well as its
 * declaration, or the JSON will not carry it.
 */
#include "chatcore_kit/src/models/message_elems.h"

#include "chatcore_kit/src/models/json_fields.h"

namespace chatcore {

namespace {

using json::field;

constexpr json::Field<TextElem> kTextElem[] = {
    field<&TextElem::content>("content"),
};

constexpr json::Field<PictureInfo> kPictureInfo[] = {
    field<&PictureInfo::uuid>("uuid"),     field<&PictureInfo::type>("type"),
    field<&PictureInfo::size>("size"),     field<&PictureInfo::width>("width"),
    field<&PictureInfo::height>("height"), field<&PictureInfo::url>("url"),
};

// The flag sits on the three renditions only, so `sourcePath` is not dropped the way an empty
// rendition is. `sourcePath` is also the one member here that `Message::withoutLocalPaths` resets.
constexpr json::Field<PictureElem> kPictureElem[] = {
    field<&PictureElem::sourcePath>("sourcePath"),
    field<&PictureElem::sourcePicture, json::omitEmpty>("sourcePicture"),
    field<&PictureElem::bigPicture, json::omitEmpty>("bigPicture"),
    field<&PictureElem::snapshotPicture, json::omitEmpty>("snapshotPicture"),
};

// `soundPath` is a file on this device and is reset by `Message::withoutLocalPaths`, while
// `sourceUrl` survives in such a copy.
constexpr json::Field<SoundElem> kSoundElem[] = {
    field<&SoundElem::uuid>("uuid"),           field<&SoundElem::soundPath>("soundPath"),
    field<&SoundElem::sourceUrl>("sourceUrl"), field<&SoundElem::dataSize>("dataSize"),
    field<&SoundElem::duration>("duration"),
};

// The video and its snapshot each have a path, an id, a size and a URL.
// `Message::withoutLocalPaths` resets both paths and keeps the rest, so renaming or adding a path
// here means changing that code too.
constexpr json::Field<VideoElem> kVideoElem[] = {
    field<&VideoElem::videoPath>("videoPath"),
    field<&VideoElem::videoUUID>("videoUUID"),
    field<&VideoElem::videoUrl>("videoUrl"),
    field<&VideoElem::videoType>("videoType"),
    field<&VideoElem::videoSize>("videoSize"),
    field<&VideoElem::duration>("duration"),
    field<&VideoElem::snapshotPath>("snapshotPath"),
    field<&VideoElem::snapshotUUID>("snapshotUUID"),
    field<&VideoElem::snapshotSize>("snapshotSize"),
    field<&VideoElem::snapshotUrl>("snapshotUrl"),
    field<&VideoElem::snapshotWidth>("snapshotWidth"),
    field<&VideoElem::snapshotHeight>("snapshotHeight"),
};

constexpr json::Field<FileElem> kFileElem[] = {
    field<&FileElem::filePath>("filePath"),   field<&FileElem::uuid>("uuid"),
    field<&FileElem::sourceUrl>("sourceUrl"), field<&FileElem::fileName>("fileName"),
    field<&FileElem::fileSize>("fileSize"),
};

constexpr json::Field<LocationElem> kLocationElem[] = {
    field<&LocationElem::description>("description"),
    field<&LocationElem::longitude>("longitude"),
    field<&LocationElem::latitude>("latitude"),
};

// `data` is a string member, so the JSON text inside it stays unparsed here and its users have to
// parse it themselves.
constexpr json::Field<CustomElem> kCustomElem[] = {
    field<&CustomElem::data>("data"),
    field<&CustomElem::extension>("extension"),
    field<&CustomElem::description>("description"),
};

constexpr json::Field<NotificationElem> kNotificationElem[] = {
    field<&NotificationElem::detail>("detail"),
    field<&NotificationElem::defaultTips>("defaultTips"),
};

// JSON keys are case-sensitive: this record spells "faceURL", whereas a message spells
// "senderFaceUrl".
constexpr json::Field<CardElem> kCardElem[] = {
    field<&CardElem::userID>("userID"),
    field<&CardElem::nickname>("nickname"),
    field<&CardElem::faceURL>("faceURL"),
    field<&CardElem::ex>("ex"),
};

constexpr json::Field<FaceElem> kFaceElem[] = {
    field<&FaceElem::index>("index"),
    field<&FaceElem::data>("data"),
};

constexpr json::Field<TypingElem> kTypingElem[] = {
    field<&TypingElem::msgTips>("msgTips"),
};

constexpr json::Field<MessageEntity> kMessageEntity[] = {
    field<&MessageEntity::type>("type"),     field<&MessageEntity::offset>("offset"),
    field<&MessageEntity::length>("length"), field<&MessageEntity::url>("url"),
    field<&MessageEntity::ex>("ex"),
};

// The list is an optional vector, so the struct can tell a missing list from one without entries.
constexpr json::Field<AdvancedTextElem> kAdvancedTextElem[] = {
    field<&AdvancedTextElem::text>("text"),
    field<&AdvancedTextElem::messageEntityList>("messageEntityList"),
};

// These members are plain integers, not optionals. After reading, a missing count and a count sent
// as 0 look the same; whether the counts were sent at all shows only in the optional that holds
// this record.
constexpr json::Field<GroupHasReadInfo> kGroupHasReadInfo[] = {
    field<&GroupHasReadInfo::hasReadCount>("hasReadCount"),
    field<&GroupHasReadInfo::unreadCount>("unreadCount"),
};

constexpr json::Field<UploadProgress> kUploadProgress[] = {
    field<&UploadProgress::total>("total"),
    field<&UploadProgress::save>("save"),
    field<&UploadProgress::current>("current"),
    field<&UploadProgress::uploadID>("uploadID"),
};

// `hasReadTime` is also what `Message::fromJson` falls back to when the message has no read time
// of its own, so a change to this row affects that field as well.
constexpr json::Field<AttachedInfoElem> kAttachedInfoElem[] = {
    field<&AttachedInfoElem::groupHasReadInfo>("groupHasReadInfo"),
    field<&AttachedInfoElem::isPrivateChat>("isPrivateChat"),
    field<&AttachedInfoElem::hasReadTime>("hasReadTime"),
    field<&AttachedInfoElem::burnDuration>("burnDuration"),
    field<&AttachedInfoElem::notSenderNotificationPush>("notSenderNotificationPush"),
    field<&AttachedInfoElem::uploadProgress>("uploadProgress"),
};

constexpr json::Field<OfflinePushInfo> kOfflinePushInfo[] = {
    field<&OfflinePushInfo::title>("title"),
    field<&OfflinePushInfo::desc>("desc"),
    field<&OfflinePushInfo::ex>("ex"),
    field<&OfflinePushInfo::iOSPushSound>("iOSPushSound"),
    field<&OfflinePushInfo::iOSBadgeCount>("iOSBadgeCount"),
};

} // namespace

// The structs declare both conversions and these lines supply them. A struct left out here still
// compiles, but using its conversions fails at link time.
CHATCORE_JSON_RECORD(TextElem, kTextElem)
CHATCORE_JSON_RECORD(PictureInfo, kPictureInfo)
CHATCORE_JSON_RECORD(PictureElem, kPictureElem)
CHATCORE_JSON_RECORD(SoundElem, kSoundElem)
CHATCORE_JSON_RECORD(VideoElem, kVideoElem)
CHATCORE_JSON_RECORD(FileElem, kFileElem)
CHATCORE_JSON_RECORD(LocationElem, kLocationElem)
CHATCORE_JSON_RECORD(CustomElem, kCustomElem)
CHATCORE_JSON_RECORD(NotificationElem, kNotificationElem)
CHATCORE_JSON_RECORD(CardElem, kCardElem)
CHATCORE_JSON_RECORD(FaceElem, kFaceElem)
CHATCORE_JSON_RECORD(TypingElem, kTypingElem)
CHATCORE_JSON_RECORD(MessageEntity, kMessageEntity)
CHATCORE_JSON_RECORD(AdvancedTextElem, kAdvancedTextElem)
CHATCORE_JSON_RECORD(GroupHasReadInfo, kGroupHasReadInfo)
CHATCORE_JSON_RECORD(UploadProgress, kUploadProgress)
CHATCORE_JSON_RECORD(AttachedInfoElem, kAttachedInfoElem)
CHATCORE_JSON_RECORD(OfflinePushInfo, kOfflinePushInfo)

} // namespace chatcore
