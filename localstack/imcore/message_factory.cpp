// The create… calls: messages are made here, on the client, with local file paths; sending
// uploads the files and the server assigns the ids and times that only it can.

#include "localstack/imcore/core_client.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

namespace localstack {

namespace {

// Gives empty text when textAt finds none, so a missing argument leaves an empty field instead of
// stopping the create call.
std::string text(const Json &args, const char *key) { return textAt(args, key).value_or(""); }

// Id128 prints the 32 hex digits alone, without braces or hyphens.
std::string uuid() { return QUuid::createUuid().toString(QUuid::Id128).toStdString(); }

// QFileInfo reports 0 for a file that does not exist, so a wrong path shows up here as size 0, not
// as an error.
std::int64_t fileSize(const std::string &path) {
    return QFileInfo(QString::fromStdString(path)).size();
}

// Only the part after the last dot counts, in lower case: "a.tar.GZ" gives "gz", and a name
// without a dot gives empty text.
std::string suffixOf(const std::string &path) {
    return QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
}

// Anything but a JSON number counts as 0: the number 12 gives 12.0, the text "12.5" gives 0.
double number(const Json &args, const char *key) {
    auto it = args.find(key);
    return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
}

} // namespace

// Builds the fields common to every kind of message; createMessage then adds the element that
// holds the content. The clock is read once, so createTime and sendTime start out equal. The
// sender's name and picture are taken from _self as it is now, and are empty if it lacks them.
Json CoreClient::newMessage(std::int64_t contentType) const {
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    return Json{{"clientMsgID", uuid()},
                {"serverMsgID", ""},
                {"createTime", now},
                {"sendTime", now},
                {"sessionType", 0},
                {"sendID", _userID.toStdString()},
                {"recvID", ""},
                {"msgFrom", 100},
                {"contentType", contentType},
                {"senderPlatformID", 3},
                {"senderNickname", _self.value("nickname", std::string())},
                {"senderFaceUrl", _self.value("faceURL", std::string())},
                {"groupID", ""},
                {"localEx", ""},
                {"seq", 0},
                {"isRead", false},
                {"status", 1},
                {"isReact", false},
                {"isExternalExtensions", false},
                {"ex", ""},
                {"exMap", Json::object()}};
}

// Picks the message kind by the method's name. It only builds and returns JSON and changes nothing
// in the client. `known` starts true and turns false only when no branch matched, so each branch
// has to return by itself; a null result with `known` false means that the method is not a create
// call.
Json CoreClient::createMessage(const std::string &method, const Json &args, bool &known) const {
    known = true;
    if (method == "createTextMessage") {
        Json m = newMessage(101);
        m["textElem"] = {{"content", text(args, "text")}};
        return m;
    }
    if (method == "createCustomMessage") {
        Json m = newMessage(110);
        m["customElem"] = {{"data", text(args, "data")},
                           {"extension", text(args, "extension")},
                           {"description", text(args, "description")}};
        return m;
    }
    if (method == "createImageMessageFromFullPath") {
        const std::string path = text(args, "imagePath");
        // Asks for the size without decoding the whole picture. If the file cannot be read as an
        // image, width and height are both -1.
        const QSize size = QImageReader(QString::fromStdString(path)).size();
        const Json info = {{"uuid", uuid()},          {"type", suffixOf(path)},
                           {"size", fileSize(path)},  {"width", size.width()},
                           {"height", size.height()}, {"url", ""}};
        Json m = newMessage(102);
        // All three variants start as the same record, with the same uuid and an empty url, since
        // only the local file exists at this point.
        m["pictureElem"] = {{"sourcePath", path},
                            {"sourcePicture", info},
                            {"bigPicture", info},
                            {"snapshotPicture", info}};
        return m;
    }
    if (method == "createVideoMessageFromFullPath") {
        const std::string video = text(args, "videoPath");
        const std::string snapshot = text(args, "snapshotPath");
        // The dimensions come from the snapshot image; the video file itself is only asked for its
        // size in bytes.
        const QSize size = QImageReader(QString::fromStdString(snapshot)).size();
        Json m = newMessage(104);
        m["videoElem"] = {{"videoPath", video},
                          {"videoUUID", uuid()},
                          {"videoUrl", ""},
                          {"videoType", text(args, "videoType")},
                          {"videoSize", fileSize(video)},
                          {"duration", intAt(args, "duration").value_or(0)},
                          {"snapshotPath", snapshot},
                          {"snapshotUUID", uuid()},
                          {"snapshotSize", fileSize(snapshot)},
                          {"snapshotUrl", ""},
                          {"snapshotWidth", size.width()},
                          {"snapshotHeight", size.height()}};
        return m;
    }
    if (method == "createFileMessageFromFullPath") {
        const std::string path = text(args, "filePath");
        Json m = newMessage(105);
        // The shown name is the caller's and is not derived from the path, so the two may differ.
        m["fileElem"] = {{"filePath", path},
                         {"uuid", uuid()},
                         {"sourceUrl", ""},
                         {"fileName", text(args, "fileName")},
                         {"fileSize", fileSize(path)}};
        return m;
    }
    if (method == "createSoundMessageFromFullPath") {
        const std::string path = text(args, "soundPath");
        Json m = newMessage(103);
        m["soundElem"] = {{"uuid", uuid()},
                          {"soundPath", path},
                          {"sourceUrl", ""},
                          {"dataSize", fileSize(path)},
                          {"duration", intAt(args, "duration").value_or(0)}};
        return m;
    }
    if (method == "createLocationMessage") {
        Json m = newMessage(109);
        m["locationElem"] = {{"description", text(args, "description")},
                             {"longitude", number(args, "longitude")},
                             {"latitude", number(args, "latitude")}};
        return m;
    }
    if (method == "createQuoteMessage") {
        Json m = newMessage(114);
        auto quoted = args.find("quoteMessage");
        // The quoted message is embedded whole, as the caller passed it; without one the field is
        // an empty object.
        m["quoteElem"] = {{"text", text(args, "quoteText")},
                          {"quoteMessage", quoted != args.end() ? *quoted : Json::object()}};
        return m;
    }
    if (method == "createMergerMessage") {
        Json m = newMessage(107);
        auto list = args.find("messageList");
        auto summary = args.find("summaryList");
        // A list that is missing or not an array becomes an empty array, so readers of the element
        // can iterate both fields.
        m["mergeElem"] = {
            {"title", text(args, "title")},
            {"abstractList",
             summary != args.end() && summary->is_array() ? *summary : Json::array()},
            {"multiMessage", list != args.end() && list->is_array() ? *list : Json::array()}};
        return m;
    }
    if (method == "createForwardMessage") {
        auto source = args.find("message");
        // Without a source object there is no content to copy, and the result is a bare message of
        // the text type.
        if (source == args.end() || !source->is_object()) return newMessage(101);
        // Forwarding a picture, for example, gives type 102 and the source's pictureElem, but a
        // new clientMsgID, seq 0 and the current user as sender.
        Json m = newMessage(intAt(*source, "contentType").value_or(101));
        // The content travels; identity, times and state are the new message's own.
        static const char *const kept[] = {
            "pictureElem",  "soundElem",  "videoElem",       "fileElem",  "atTextElem",
            "locationElem", "customElem", "quoteElem",       "mergeElem", "faceElem",
            "textElem",     "cardElem",   "advancedTextElem"};
        // Elements that are absent or null in the source are left out. A new kind of content has
        // to be added to `kept`, or forwarding would drop it.
        for (const char *key : kept)
            if (auto it = source->find(key); it != source->end() && !it->is_null()) m[key] = *it;
        return m;
    }
    known = false;
    return nullptr;
}

} // namespace localstack
