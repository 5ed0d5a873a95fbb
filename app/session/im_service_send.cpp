/*
 * Builds outgoing chat messages and hands them to the chat core, and carries out related user
 * actions such as deleting, revoking, blocking, avatar upload and profile changes. The send
 * methods share one path: a create call on the core yields a Message, offline push details are put
 * together, and sendMessage takes both to a user or a group. Picture, video and file sends also
 * track the step they are in, so that a failure can name it. Profile and language changes are
 * written to the core before the local fields, so a failed core write leaves those fields as they
 * were.
 */
#include "app/calls/call_messages.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/media/image_orient.h"
#include "app/media/temp_name.h"
#include "app/session/im_service.h"
#include "kit/json_read.h"
#include "app/session/session_store.h"
#include "app/stores/sent_files.h"
#include "app/side_server/translator_api.h"
#include "app/text/media_kind.h"
#include "app/text/message_preview.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/clock.h"
#include "kit/errors.h"
#include "kit/qt_await.h"
#include "platform/paths.h"
#include "platform/media/image_codec.h"
#include "platform/media/video_thumbnailer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <memory>

namespace sarn {

using chatcore::ContentType;
using chatcore::Message;
using chatcore::OfflinePushInfo;

namespace {

chatcore::MessageManager &messages() { return chatcore::ChatCore::iMManager().messageManager; }

// An absent value stays absent, but a present empty string is passed on as an empty string. isSet
// below treats both as unset, so the two helpers differ for an empty id.
std::optional<std::string> std_(const std::optional<QString> &s) {
    return s ? std::optional<std::string>(s->toStdString()) : std::nullopt;
}

bool isSet(const std::optional<QString> &s) { return s && !s->isEmpty(); }

// The last component of a path, whichever separator it uses, so that no local folder leaks
// into a name shown to others.
QString lastComponent(const QString &path) {
    // lastIndexOf gives -1 for a separator that does not occur, so the larger index is the last
    // separator of either kind. For "C:\a/b.txt" the indexes are 4 and 2, and the result is
    // "b.txt". With no separator the cut is -1 and the whole string comes back; a path ending in a
    // separator gives an empty string, which sendFile has to handle.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// The failure of a media send: "<kind>[<step>] <file>: <cause>".
[[noreturn]] void failStep(const char *templ, const QString &step, const QString &file,
                           const std::string &cause) {
    // The arguments fill {0}, {1} and {2} in the order step, file, cause, so a template has to
    // keep that numbering. Because the function is marked noreturn, the send coroutines can end on
    // a call to it without a co_return.
    throw kit::Exception(
        tl(QString::fromUtf8(templ), {step.toStdString(), file.toStdString(), cause})
            .toStdString());
}

// The first frame of the picture at `path` written as PNG to the temporary folder.
QString toPng(const QString &path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw kit::FormatError("cannot read " + path.toStdString());
    const QImage image = platform::ImageCodec::firstFrame(in.readAll());
    if (image.isNull()) throw kit::FormatError("not a picture: " + path.toStdString());
    const QString target = uniqueTempPath(QStringLiteral("img_"), QStringLiteral(".png"));
    QFile out(target);
    // The short-circuit keeps encodePng and the write from running when the file did not open;
    // both failures give the same exception.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(platform::ImageCodec::encodePng(image)) < 0)
        throw kit::FormatError("cannot write " + target.toStdString());
    return target;
}

// Chooses the notification text for a message that is sent again: the media placeholder for its
// type wins, then its own text, then a generic label. A missing content type is looked up as 0.
QString resendBody(const Message &m) {
    if (auto placeholder = mediaPlaceholder(m.contentType.value_or(0))) return *placeholder;
    if (m.textElem && m.textElem->content) return QString::fromStdString(*m.textElem->content);
    return tl(QStringLiteral("[消息]"));
}

} // namespace

// Falls back to the user id when there is no nickname, which is the case after a sign-in that had
// to do without a profile, and to an empty string when there is no user either.
QString ImService::_senderName() const {
    if (!nickname.isEmpty()) return nickname;
    return userID.value_or(QString());
}

// The group id alone decides the form of the notification; an empty one counts as a one-to-one
// chat. With nickname "Ann" and group "Team" the untranslated title is "Team · Ann", while a
// one-to-one push is titled "Ann". A group without a name gets a generic label. The kind is used
// in the group form only.
OfflinePushInfo ImService::_push(QString desc, std::optional<QString> groupID,
                                 std::optional<QString> groupName,
                                 std::optional<QString> kind) const {
    const QString sender = _senderName();
    OfflinePushInfo push;
    if (isSet(groupID)) {
        const QString group = isSet(groupName) ? *groupName : tl(QStringLiteral("群聊"));
        push.title = tl(QStringLiteral("{0} · {1}"), {group.toStdString(), sender.toStdString()})
                         .toStdString();
        push.ex = buildPushEx(*groupID, true, group, kind).toStdString();
    } else {
        push.title = sender.toStdString();
        // The payload names this user and not the recipient, since on the receiving device the
        // chat is the one with the sender.
        push.ex = buildPushEx(userID.value_or(QString()), false, sender).toStdString();
    }
    push.desc = desc.toStdString();
    push.iOSPushSound = kPushSound;
    push.iOSBadgeCount = true;
    return push;
}

// The strings are taken by value, here and in the other send coroutines, because the coroutine
// frame then owns them across each suspension; a reference could outlive the caller's string.
kit::Task<Message> ImService::sendText(QString text, std::optional<QString> groupID,
                                       std::optional<QString> groupName,
                                       std::optional<QString> userID) {
    auto create = messages().createTextMessage(text.toStdString());
    Message message = co_await std::move(create);
    auto send = messages().sendMessage(std::move(message), _push(text, groupID, groupName),
                                       std_(userID), std_(groupID));
    co_return co_await std::move(send);
}

kit::Task<Message> ImService::sendQuote(QString text, Message quoted,
                                        std::optional<QString> groupID,
                                        std::optional<QString> groupName,
                                        std::optional<QString> userID, bool reaction) {
    auto create = messages().createQuoteMessage(text.toStdString(), std::move(quoted));
    Message message = co_await std::move(create);
    // The marker has to be set between creation and sending: the create call returns the message,
    // and sendMessage then takes it by move.
    if (reaction) message.ex = R"({"k":"react"})";
    // Only a group push carries the kind: there the receiver folds reactions by it.
    const std::optional<QString> kind =
        reaction && isSet(groupID) ? std::optional<QString>(QStringLiteral("react")) : std::nullopt;
    auto send = messages().sendMessage(std::move(message), _push(text, groupID, groupName, kind),
                                       std_(userID), std_(groupID));
    co_return co_await std::move(send);
}

// Tries the upright picture as it is first, and re-encodes it as PNG only if the core rejects its
// format with a FormatError. Other exceptions go straight to the outer handler. The variable
// current follows the file being handled, so the error names the converted picture once there is
// one.
kit::Task<Message> ImService::sendImage(QString path, std::optional<QString> groupID,
                                        std::optional<QString> groupName,
                                        std::optional<QString> userID) {
    // This first label also covers turning the picture upright, so a failure there is reported
    // under the creation step.
    QString step = tl(QStringLiteral("创建消息"));
    QString current = path;
    std::string cause;
    try {
        auto upright = ImageOrient::upright(path);
        current = co_await std::move(upright);
        std::optional<Message> message;
        // C++ does not allow co_await inside a catch handler, so the handler only sets this flag
        // and the second attempt runs after it.
        bool malformed = false;
        try {
            auto create = messages().createImageMessageFromFullPath(current.toStdString());
            message = co_await std::move(create);
        } catch (const kit::FormatError &) {
            malformed = true;
        }
        if (malformed) {
            // The label is changed before each piece of work, never after it, so that an exception
            // finds the name of the step that threw.
            step = tl(QStringLiteral("转PNG"));
            current = toPng(current);
            step = tl(QStringLiteral("创建消息(PNG)"));
            auto create = messages().createImageMessageFromFullPath(current.toStdString());
            message = co_await std::move(create);
        }
        // Started without waiting, so that the bookkeeping does not hold up the upload. The call
        // has to stand before the send, which moves the message away.
        kit::launch(SentFiles::I().remember(*message), "sent files");
        step = tl(QStringLiteral("上传发送"));
        // The placeholder is dereferenced unchecked, as in the video, voice and location sends, so
        // mediaPlaceholder must keep returning a value for these four types.
        auto send = messages().sendMessage(
            std::move(*message), _push(*mediaPlaceholder(ContentType::picture), groupID, groupName),
            std_(userID), std_(groupID));
        // Awaiting inside the try block is what brings a failed upload to the handler below, where
        // it gets its step label.
        co_return co_await std::move(send);
    } catch (const std::exception &e) {
        cause = kit::describe(e);
    }
    failStep("图片[{0}] {1}: {2}", step, lastComponent(current), cause);
}

// Works in three labelled steps: write a cover picture, create the message from video and cover,
// then send. The duration is handed to the core unchanged, and the MIME type is derived from the
// path.
kit::Task<Message> ImService::sendVideo(QString path, std::int64_t duration,
                                        std::optional<QString> groupID,
                                        std::optional<QString> groupName,
                                        std::optional<QString> userID) {
    QString step = tl(QStringLiteral("截取封面"));
    std::string cause;
    try {
        const QString thumb = uniqueTempPath(QStringLiteral("vsnap_"), QStringLiteral(".jpg"));
        auto grab = platform::VideoThumbnailer::I().writeFirstFrame(path, thumb, kThumbSide,
                                                                    kThumbSide, kThumbQuality);
        // The thumbnailer can also report failure by returning false; throwing here puts that on
        // the same labelled path as an exception.
        const bool made = co_await std::move(grab);
        if (!made) throw kit::Exception(tl(QStringLiteral("封面生成失败")).toStdString());
        step = tl(QStringLiteral("创建消息"));
        auto create = messages().createVideoMessageFromFullPath(
            path.toStdString(), videoMime(path).toStdString(), duration, thumb.toStdString());
        Message message = co_await std::move(create);
        kit::launch(SentFiles::I().remember(message), "sent files");
        step = tl(QStringLiteral("上传发送"));
        auto send = messages().sendMessage(
            std::move(message), _push(*mediaPlaceholder(ContentType::video), groupID, groupName),
            std_(userID), std_(groupID));
        co_return co_await std::move(send);
    } catch (const std::exception &e) {
        cause = kit::describe(e);
    }
    // The error names the video itself, even when the cover was what failed.
    failStep("视频[{0}] {1}: {2}", step, lastComponent(path), cause);
}

kit::Task<Message> ImService::sendFile(QString path, QString name, std::optional<QString> groupID,
                                       std::optional<QString> groupName,
                                       std::optional<QString> userID) {
    // Callers may pass a path as the name; the receiver sees the file's name only.
    QString shown = lastComponent(name);
    // A name that is empty or ends in a separator leaves nothing to show, so the path supplies it:
    // name "docs/" with path "/tmp/x.pdf" gives "x.pdf". The same value is used for the message,
    // the notification and the error text.
    if (shown.isEmpty()) shown = lastComponent(path);
    QString step = tl(QStringLiteral("创建消息"));
    std::string cause;
    try {
        auto create =
            messages().createFileMessageFromFullPath(path.toStdString(), shown.toStdString());
        Message message = co_await std::move(create);
        kit::launch(SentFiles::I().remember(message), "sent files");
        step = tl(QStringLiteral("上传发送"));
        auto send = messages().sendMessage(
            std::move(message),
            _push(tl(QStringLiteral("[文件] {0}"), {shown.toStdString()}), groupID, groupName),
            std_(userID), std_(groupID));
        co_return co_await std::move(send);
    } catch (const std::exception &e) {
        cause = kit::describe(e);
    }
    failStep("文件[{0}] {1}: {2}", step, shown, cause);
}

// The description travels in the message, while the notification shows just the generic location
// placeholder. Failures leave without a step label, unlike those of the picture, video and file
// sends.
kit::Task<Message> ImService::sendLocation(QString description, std::optional<QString> groupID,
                                           std::optional<QString> groupName,
                                           std::optional<QString> userID, double latitude,
                                           double longitude) {
    auto create = messages().createLocationMessage(latitude, longitude, description.toStdString());
    Message message = co_await std::move(create);
    auto send = messages().sendMessage(
        std::move(message), _push(*mediaPlaceholder(ContentType::location), groupID, groupName),
        std_(userID), std_(groupID));
    co_return co_await std::move(send);
}

kit::Task<Message> ImService::sendVoice(QString path, std::int64_t seconds,
                                        std::optional<QString> groupID,
                                        std::optional<QString> groupName,
                                        std::optional<QString> userID) {
    auto create = messages().createSoundMessageFromFullPath(path.toStdString(), seconds);
    Message message = co_await std::move(create);
    // As in sendImage, this must come before the message is moved into the send below.
    kit::launch(SentFiles::I().remember(message), "sent files");
    auto send = messages().sendMessage(
        std::move(message), _push(*mediaPlaceholder(ContentType::voice), groupID, groupName),
        std_(userID), std_(groupID));
    co_return co_await std::move(send);
}

kit::Task<Message> ImService::resend(Message message, std::optional<QString> groupID,
                                     std::optional<QString> groupName,
                                     std::optional<QString> userID) {
    // The push is built in its own statement because the message is moved in the next one.
    // Function arguments have no fixed evaluation order, so reading the message inside that call
    // could meet a moved-from object.
    OfflinePushInfo push = _push(resendBody(message), groupID, groupName);
    auto send =
        messages().sendMessage(std::move(message), std::move(push), std_(userID), std_(groupID));
    co_return co_await std::move(send);
}

// Serves the targets one after another, awaiting each send. The first exception ends the whole
// run: earlier targets have their messages and later ones get none. With merged set, each target
// receives one message holding the list; otherwise it receives the messages one by one in list
// order. The list is only read, so each target starts from the same content.
kit::Task<> ImService::forwardTo(std::vector<Message> list, std::vector<ForwardTarget> targets,
                                 bool merged, QString title) {
    for (const ForwardTarget &target : targets) {
        const bool group = isSet(target.groupID);
        const std::optional<QString> groupName =
            group ? std::optional<QString>(target.name) : std::nullopt;
        if (merged) {
            std::vector<std::string> summary;
            // The summary previews at most four messages, although the merged message carries the
            // full list: six messages give four lines. A line reads "Ann: hi", with the sender id
            // in place of a missing or empty nickname.
            for (std::size_t i = 0; i < list.size() && i < 4; ++i) {
                const Message &m = list[i];
                const std::string nick = m.senderNickname.value_or("");
                summary.push_back((nick.empty() ? m.sendID.value_or("") : nick) + ": " +
                                  _body(m).toStdString());
            }
            std::vector<Message> bare;
            for (const Message &m : list)
                bare.push_back(m.withoutLocalPaths());
            auto create = messages().createMergerMessage(bare, title.toStdString(), summary);
            Message message = co_await std::move(create);
            auto send = messages().sendMessage(
                std::move(message),
                _push(tl(QStringLiteral("[聊天记录]")), target.groupID, groupName),
                std_(target.userID), std_(target.groupID));
            co_await std::move(send);
            continue;
        }
        for (const Message &m : list) {
            const std::int64_t type = m.contentType.value_or(0);
            // Text and quotes are sent afresh as plain text through sendText. A forwarded quote
            // therefore keeps its own words and loses the message it quoted. If the matching
            // element or its content is absent, an empty text is sent.
            if (type == ContentType::text || type == ContentType::quote) {
                // The conditional yields a temporary, and binding it to a const reference keeps it
                // alive to the end of this block.
                const std::optional<std::string> &text =
                    type == ContentType::text ? (m.textElem ? m.textElem->content : std::nullopt)
                                              : (m.quoteElem ? m.quoteElem->text : std::nullopt);
                auto send = sendText(QString::fromStdString(text.value_or("")), target.groupID,
                                     groupName, target.userID);
                co_await std::move(send);
                continue;
            }
            // Other types are copied by the core from a version that went through
            // withoutLocalPaths, as the merged form does above.
            auto create = messages().createForwardMessage(m.withoutLocalPaths());
            Message copy = co_await std::move(create);
            auto send =
                messages().sendMessage(std::move(copy), _push(_body(m), target.groupID, groupName),
                                       std_(target.userID), std_(target.groupID));
            co_await std::move(send);
        }
    }
}

// The optional push steers two things at once. When given, its pair becomes the title and
// description and the final argument of sendMessage is false; when absent, the push info stays at
// its defaults and that argument is true.
kit::Task<> ImService::sendCall(CallSignal signal, QString userID,
                                std::optional<std::pair<QString, QString>> push) {
    auto create = messages().createCustomMessage(signal.toData());
    Message message = co_await std::move(create);
    OfflinePushInfo info;
    if (push) {
        info.title = push->first.toStdString();
        info.desc = push->second.toStdString();
        // The parameter userID is the person being called and hides the member of the same name,
        // so this-> is needed to put the caller's own id into the payload.
        info.ex = buildPushEx(this->userID.value_or(QString()), false, push->first).toStdString();
        info.iOSPushSound = kPushSound;
        info.iOSBadgeCount = true;
    }
    auto send = messages().sendMessage(std::move(message), std::move(info), userID.toStdString(),
                                       std::nullopt, !push.has_value());
    co_await std::move(send);
}

// The record goes out with default push info and a final argument of false, whereas a call signal
// without a push passes true.
kit::Task<Message> ImService::sendCallRecord(CallRecord record, QString userID) {
    auto create = messages().createCustomMessage(record.toData());
    Message message = co_await std::move(create);
    auto send = messages().sendMessage(std::move(message), OfflinePushInfo{}, userID.toStdString(),
                                       std::nullopt, false);
    co_return co_await std::move(send);
}

// The receiving group comes from the signal itself, so no user id is given.
kit::Task<> ImService::sendGroupCallSignal(GroupCallSignal signal) {
    auto create = messages().createCustomMessage(signal.toData());
    Message message = co_await std::move(create);
    auto send = messages().sendMessage(std::move(message), OfflinePushInfo{}, std::nullopt,
                                       signal.group, true);
    co_await std::move(send);
}

kit::Task<Message> ImService::sendGroupCallRecord(GroupCallRecord record, QString groupID,
                                                  std::optional<QString> groupName,
                                                  std::optional<QString> push) {
    auto create = messages().createCustomMessage(record.toData());
    Message message = co_await std::move(create);
    // A given text goes through _push and gets the group title; without one the push info keeps
    // its defaults.
    OfflinePushInfo info = push ? _push(*push, groupID, groupName) : OfflinePushInfo{};
    auto send = messages().sendMessage(std::move(message), std::move(info), std::nullopt,
                                       groupID.toStdString(), false);
    co_return co_await std::move(send);
}

// Deletes one id at a time, falling back to the local copy when the combined deletion fails. A
// normal return therefore means that the local deletions went through, not that the server agreed;
// server failures are only logged. If the local fallback throws as well, the loop ends and the
// remaining ids are left untouched.
kit::Task<> ImService::deleteMessages(QString conversationID, std::vector<QString> clientMsgIDs) {
    for (const QString &id : clientMsgIDs) {
        // The flag carries the failure out of the handler, since the fallback needs a co_await,
        // which a handler may not contain.
        bool serverFailed = false;
        try {
            auto both = messages().deleteMessageFromLocalAndSvr(conversationID.toStdString(),
                                                                id.toStdString());
            co_await std::move(both);
        } catch (const std::exception &e) {
            qDebug().noquote() << "deleteMessageFromLocalAndSvr failed, local only: " +
                                      QString::fromStdString(kit::describe(e));
            serverFailed = true;
        }
        if (!serverFailed) continue;
        auto local = messages().deleteMessageFromLocalStorage(conversationID.toStdString(),
                                                              id.toStdString());
        co_await std::move(local);
    }
}

kit::Task<> ImService::revoke(QString conversationID, QString clientMsgID) {
    auto call = messages().revokeMessage(conversationID.toStdString(), clientMsgID.toStdString());
    co_await std::move(call);
    // Reached only if the core accepted the revocation; a failure has already thrown, and the id
    // is not recorded.
    revoked().add(clientMsgID.toStdString());
}

kit::Task<> ImService::block(QString userID) {
    auto call =
        chatcore::ChatCore::iMManager().friendshipManager.addBlacklist(userID.toStdString());
    co_await std::move(call);
}

kit::Task<> ImService::unblock(QString userID) {
    auto call =
        chatcore::ChatCore::iMManager().friendshipManager.removeBlacklist(userID.toStdString());
    co_await std::move(call);
}

kit::Task<> ImService::deleteConversation(QString conversationID) {
    auto &conversations = chatcore::ChatCore::iMManager().conversationManager;
    // Hiding is tried only after clearing has succeeded. A failure of either is logged and
    // rethrown, so the refresh and badge update below run only when both went through.
    try {
        auto clear = conversations.clearConversationAndDeleteAllMsg(conversationID.toStdString());
        co_await std::move(clear);
        auto hide = conversations.hideConversation(conversationID.toStdString());
        co_await std::move(hide);
    } catch (const std::exception &e) {
        qDebug().noquote() << "deleteConversation failed: " +
                                  QString::fromStdString(kit::describe(e));
        throw;
    }
    auto refresh = refreshConversations();
    co_await std::move(refresh);
    auto badge = syncBadgeFromTotal();
    co_await std::move(badge);
}

// Leaves out the clearing step of deleteConversation, but treats a failure in the same way:
// logged, rethrown, and no refresh.
kit::Task<> ImService::hideConversation(QString conversationID) {
    try {
        auto hide = chatcore::ChatCore::iMManager().conversationManager.hideConversation(
            conversationID.toStdString());
        co_await std::move(hide);
    } catch (const std::exception &e) {
        qDebug().noquote() << "hideConversation failed: " +
                                  QString::fromStdString(kit::describe(e));
        throw;
    }
    auto refresh = refreshConversations();
    co_await std::move(refresh);
    auto badge = syncBadgeFromTotal();
    co_await std::move(badge);
}

kit::Task<QString> ImService::squareAvatarPng(QString path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw kit::FormatError("cannot read " + path.toStdString());
    const QImage image = platform::ImageCodec::firstFrame(in.readAll());
    if (image.isNull()) throw kit::FormatError("not a picture: " + path.toStdString());
    // The largest centred square is cut out, so nothing is stretched. A picture of 640 by 480
    // gives side 480 at x = 80 and y = 0, losing 80 columns on the left and right.
    const int side = std::min(image.width(), image.height());
    const QRect square((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    QImage avatar(kAvatarSide, kAvatarSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, and the drawing blends over them, so transparent
    // parts of the picture need a defined background.
    avatar.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is encoded, so that painting is
        // finished when the pixels are read.
        QPainter painter(&avatar);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, kAvatarSide, kAvatarSide), image, square);
    }
    const QString target = uniqueTempPath(QStringLiteral("avatar_"), QStringLiteral(".png"));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(platform::ImageCodec::encodePng(avatar)) < 0)
        throw kit::FormatError("cannot write " + target.toStdString());
    co_return target;
}

// Uploads the squared PNG, not the file it was given, and returns the address the server reports.
// The profile is not touched; storing the address is up to updateProfile.
kit::Task<QString> ImService::uploadAvatar(QString path) {
    auto square = squareAvatarPng(path);
    const QString png = co_await std::move(square);
    // The current time in the name keeps uploads made at different times apart: a clock value of
    // 5000 gives "avatar_5000.png".
    const QString name =
        QStringLiteral("avatar_") + QString::number(kit::Clock::I().now()) + QStringLiteral(".png");
    auto upload = chatcore::ChatCore::iMManager().uploadFile(
        QFileInfo(png).completeBaseName().toStdString(), png.toStdString(), name.toStdString());
    const kit::Value reply = co_await std::move(upload);
    // The core answers JSON text of {"url": …}, or the map itself.
    const kit::Value parsed = reply.is_string() ? kit::readJson(reply.get<std::string>()) : reply;
    if (parsed.is_object()) {
        const auto url = parsed.find("url");
        // An address that is missing, not a string, or empty falls through to the exception below,
        // which quotes the whole reply.
        if (url != parsed.end() && url->is_string() && !url->get<std::string>().empty())
            co_return QString::fromStdString(url->get<std::string>());
    }
    const std::string quoted = reply.is_string() ? reply.get<std::string>() : reply.dump();
    throw kit::Exception(tl(QStringLiteral("上传没有返回地址：{0}"), {quoted}).toStdString());
}

// An absent argument leaves the local field alone, while a present empty one clears it. Listeners
// are told after both fields are in place, so they don't see a half-updated profile.
kit::Task<> ImService::updateProfile(std::optional<QString> newNickname,
                                     std::optional<QString> newFaceURL) {
    auto write = chatcore::ChatCore::iMManager().userManager.setSelfInfo(std_(newNickname),
                                                                         std_(newFaceURL));
    co_await std::move(write);
    if (newNickname) nickname = *newNickname;
    if (newFaceURL) faceURL = *newFaceURL;
    notifyListeners();
}

// The write to the core comes first and its failure stops everything that follows. The translator
// service is told without waiting, so its answer does not affect the change.
kit::Task<> ImService::setLang(QString newLang) {
    const kit::Value ex = {{"lang", newLang.toStdString()}};
    auto write = chatcore::ChatCore::iMManager().userManager.setSelfInfo(std::nullopt, std::nullopt,
                                                                         ex.dump());
    co_await std::move(write);
    kit::launch(TranslatorApi::setLang(imToken, newLang), "TranslatorApi.setLang");
    lang = newLang;
    auto load = SessionStore::load();
    const auto stored = co_await std::move(load);
    // Rewrites the stored session with the new language but only if there is one, so changing the
    // language does not create a stored session.
    if (stored) {
        auto save = SessionStore::save(stored->second, newLang);
        co_await std::move(save);
    }
    notifyListeners();
}

} // namespace sarn
