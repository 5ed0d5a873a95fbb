/*
 * Turns a message into one line of preview text and decides which quote messages count as emoji
 * reactions. previewOf() takes the line from _body() and puts the sender in front where a group
 * needs it. _body() chooses by content type and hands group notices to systemNoticeText() and
 * reactions to reactionText(), which calls _body() again for the quoted message. The JSON helpers
 * give an empty result for missing or malformed data, and the callers then pick a general wording.
 * Results depend on the signed-in user, the remarks, a remote flag and the interface language at
 * the time of the call.
 */
#include "app/text/message_preview.h"

#include "app/calls/call_messages.h"
#include "app/l10n/l10n.h"
#include "app/signed_in.h"
#include "app/stores/remarks.h"
#include "app/translation/remote_flags.h"
#include "kit/json_read.h"

#include <QStringList>

namespace sarn {

using chatcore::ContentType;
using chatcore::MessageStatus;

namespace {

QString q(const std::optional<std::string> &s) { return QString::fromStdString(s.value_or("")); }

// A JSON object decoded from `text`; none for an empty text, bad JSON or any other JSON kind.
std::optional<kit::Value> jsonObject(const std::optional<std::string> &text) {
    if (!text || text->empty()) return std::nullopt;
    kit::Value v = kit::readJson(*text);
    if (v.is_discarded() || !v.is_object()) return std::nullopt;
    return v;
}

// A JSON null becomes an empty text, as a missing key does in field(), so callers need a single
// isEmpty() test for both.
QString textForm(const kit::Value &v) {
    if (v.is_null()) return QString();
    return QString::fromStdString(kit::textOf(v));
}

QString field(const kit::Value &map, const char *key) {
    const auto it = map.find(key);
    return it == map.end() ? QString() : textForm(*it);
}

QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

// A person's name as this user sees it: "你" for oneself, else the remark, the nickname or
// the id, in that order.
QString who(const kit::Value &person) {
    if (!person.is_object()) return QString();
    const QString id = field(person, "userID");
    const auto me = SignedIn::I().userID;
    // An empty id never counts as oneself, even if the signed-in id were empty too.
    if (!id.isEmpty() && me && id == *me) return tl(QStringLiteral("你"));
    const QString nickname = field(person, "nickname");
    return Remarks::I().name(id, nickname.isEmpty() ? id : nickname);
}

// People without any name are left out, so no separator stands next to a blank. A missing key or a
// value that is no array gives an empty text, which makes the notice fall back to its general
// wording.
QString names(const kit::Value &detail, const char *key) {
    const auto it = detail.find(key);
    if (it == detail.end() || !it->is_array()) return QString();
    QStringList out;
    for (const auto &p : *it) {
        const QString n = who(p);
        if (!n.isEmpty()) out << n;
    }
    return out.join(QStringLiteral("、"));
}

// Returns a reference into `detail`, or to a shared null value when the key is missing. The caller
// must keep `detail` alive while it uses the result.
const kit::Value &member(const kit::Value &detail, const char *key) {
    static const kit::Value none;
    const auto it = detail.find(key);
    return it == detail.end() ? none : *it;
}

// Text with its first `n` code points; surrogate pairs stay whole.
QString firstCodePoints(const QString &text, int n) {
    qsizetype at = 0;
    // `at` counts UTF-16 units while `i` counts code points: for an emoji stored as a surrogate
    // pair followed by "ab", n = 2 moves `at` to 3 and keeps the emoji and "a".
    for (int i = 0; i < n && at < text.size(); ++i)
        at += (text.at(at).isHighSurrogate() && at + 1 < text.size()) ? 2 : 1;
    return text.left(at);
}

// size() of a QString counts UTF-16 units, which would count such an emoji twice; the limit in
// reactionText() is in code points.
qsizetype codePoints(const QString &text) { return text.toUcs4().size(); }

QString reactionText(const chatcore::Message &m) {
    const bool off = isReactionOffEx(m.ex);
    const QString emoji = m.quoteElem ? q(m.quoteElem->text) : QString();
    QString target;
    const chatcore::Message *quoted =
        m.quoteElem && m.quoteElem->quoteMessage ? &*m.quoteElem->quoteMessage : nullptr;
    // A quoted message that is itself a reaction gets no description. This also ends the mutual
    // calls of _body() and reactionText() after one step, however long a chain of reactions is.
    if (quoted && !isReaction(*quoted)) target = _body(*quoted).trimmed();
    // A target of 14 code points is shown whole; one of 15 is cut to its first 7 and "…".
    if (codePoints(target) > 14) target = firstCodePoints(target, 7) + QStringLiteral("…");
    if (target.isEmpty())
        return tl(off ? QStringLiteral("[取消回应] {0}") : QStringLiteral("[表情回应] {0}"),
                  {emoji.toStdString()});
    return tl(off ? QStringLiteral("[取消回应] {0} → {1}") : QStringLiteral("[表情回应] {0} → {1}"),
              {emoji.toStdString(), target.toStdString()});
}

QString named(const char *templ, const QString &a) {
    return tl(QString::fromUtf8(templ), {a.toStdString()});
}

} // namespace

QString _body(const chatcore::Message &m) {
    switch (m.contentType.value_or(0)) {
    case ContentType::text:
        return oneLine(m.textElem ? q(m.textElem->content) : QString());
    case ContentType::picture:
    case ContentType::voice:
    case ContentType::video:
    case ContentType::location:
        // The dereference relies on mediaPlaceholder() having a word for the four types above. A
        // type added to this group must be added there as well.
        return *mediaPlaceholder(m.contentType.value_or(0));
    case ContentType::file:
        // Trimming removes the blank that the pattern leaves when there is no file name, so the
        // result is then just "[文件]".
        return tl(QStringLiteral("[文件] {0}"),
                  {m.fileElem ? m.fileElem->fileName.value_or("") : std::string()})
            .trimmed();
    case ContentType::mergedHistory:
        return tl(QStringLiteral("[聊天记录]"));
    case ContentType::custom: {
        const std::string data = m.customElem ? m.customElem->data.value_or("") : std::string();
        // The group record is tried first, so data that both parsers accept counts as a group
        // call.
        if (GroupCallRecord::tryParse(data)) return tl(QStringLiteral("[群通话]"));
        if (CallRecord::tryParse(data)) return tl(QStringLiteral("[通话]"));
        return tl(QStringLiteral("[消息]"));
    }
    case ContentType::quote:
        // While the remote flag is off, isReaction() is false and a reaction shows as an ordinary
        // quote, that is, by its own text.
        if (isReaction(m)) return reactionText(m);
        return oneLine(m.quoteElem ? q(m.quoteElem->text) : QString());
    case ContentType::groupCreated:
    case ContentType::groupFaceChanged:
    case ContentType::memberQuit:
    case ContentType::ownerTransferred:
    case ContentType::membersRemoved:
    case ContentType::membersInvited:
    case ContentType::memberJoined:
    case ContentType::groupDismissed:
    case ContentType::groupNoticeUpdated:
    case ContentType::groupNameChanged:
        return systemNoticeText(m);
    case ContentType::revoke:
        return tl(QStringLiteral("撤回了一条消息"));
    default:
        return tl(QStringLiteral("[消息]"));
    }
}

std::optional<QString> mediaPlaceholder(std::int64_t contentType) {
    switch (contentType) {
    case ContentType::picture:
        return tl(QStringLiteral("[图片]"));
    case ContentType::voice:
        return tl(QStringLiteral("[语音]"));
    case ContentType::video:
        return tl(QStringLiteral("[视频]"));
    case ContentType::file:
        return tl(QStringLiteral("[文件]"));
    case ContentType::location:
        return tl(QStringLiteral("[位置]"));
    default:
        return std::nullopt;
    }
}

QString previewOf(const std::optional<chatcore::Message> &message, bool isGroup,
                  const std::optional<QString> &myID) {
    if (!message) return QString();
    const chatcore::Message &m = *message;
    const QString body = _body(m);
    // Without a sender id there is nobody to name, and the text for a revoked message stands alone
    // in groups too.
    if (m.contentType.value_or(0) == ContentType::revoke || !isGroup || !m.sendID) return body;
    const QString sender = QString::fromStdString(*m.sendID);
    // With no `myID` nothing can be recognised as one's own, so the sender is named in front of
    // such messages as well.
    if (myID && sender == *myID) return body;
    const QString nickname = q(m.senderNickname);
    return (nickname.isEmpty() ? sender : nickname) + QStringLiteral(": ") + body;
}

QString systemNoticeText(const chatcore::Message &m) {
    // Missing or malformed detail becomes an empty object. The names drawn from it are then empty
    // and the notice takes its general wording instead of failing.
    const kit::Value detail =
        jsonObject(m.notificationElem ? m.notificationElem->detail : std::nullopt)
            .value_or(kit::Value::object());
    const QString op = who(member(detail, "opUser"));
    const kit::Value &groupValue = member(detail, "group");
    // field() looks up a key, so a "group" that is no object is replaced by an empty one.
    const kit::Value group = groupValue.is_object() ? groupValue : kit::Value::object();

    const auto plain = [](const char *text) { return tl(QString::fromUtf8(text)); };
    // Both helpers choose between the pattern with names and the fallback, so no notice shows a
    // gap. `two` needs both values: an invitation with a known operator but no named guests reads
    // "有新成员加入群聊".
    const auto one = [&](const char *templ, const QString &name, const char *fallback) {
        return name.isEmpty() ? plain(fallback) : named(templ, name);
    };
    const auto two = [&](const char *templ, const QString &a, const QString &b,
                         const char *fallback) {
        if (a.isEmpty() || b.isEmpty()) return plain(fallback);
        return tl(QString::fromUtf8(templ), {a.toStdString(), b.toStdString()});
    };

    switch (m.contentType.value_or(0)) {
    case ContentType::groupCreated:
        return one("{0} 创建了群聊", op, "群聊已创建");
    case ContentType::groupFaceChanged:
        return one("{0} 更新了群头像", op, "群头像已更新");
    case ContentType::memberQuit:
        return one("{0} 退出了群聊", who(member(detail, "quitUser")), "有成员退出了群聊");
    case ContentType::ownerTransferred:
        return one("群主已转让给 {0}", who(member(detail, "newGroupOwner")), "群主已转让");
    case ContentType::membersRemoved:
        return two("{0} 将 {1} 移出了群聊", op, names(detail, "kickedUserList"),
                   "有成员被移出群聊");
    case ContentType::membersInvited:
        return two("{0} 邀请 {1} 加入了群聊", op, names(detail, "invitedUserList"),
                   "有新成员加入群聊");
    case ContentType::memberJoined:
        return one("{0} 加入了群聊", who(member(detail, "entrantUser")), "有新成员加入群聊");
    case ContentType::groupDismissed:
        return one("{0} 解散了群聊", op, "群聊已解散");
    case ContentType::everyoneMuted:
        return plain("群聊已开启全员禁言");
    case ContentType::everyoneMuteLifted:
        return plain("群聊已关闭全员禁言");
    case ContentType::adminGranted: {
        // Named only when the operator is named; the name is that of the member made an
        // admin, or the operator's when no member record came. A member record that names
        // nobody gives the plain text too, never a notice with an empty name.
        if (op.isEmpty()) return plain("有成员被设为管理员");
        const kit::Value &info = member(detail, "groupMemberInfo");
        const QString name = info.is_null() ? op : who(info);
        return one("{0} 被设为管理员", name, "有成员被设为管理员");
    }
    case ContentType::adminRevoked:
        return plain("有成员的管理员身份已取消");
    case ContentType::groupNoticeUpdated:
        return one("{0} 更新了群公告", op, "群公告已更新");
    case ContentType::groupNameChanged:
        return two("{0} 将群名称修改为「{1}」", op, field(group, "groupName"), "群名称已修改");
    default:
        return plain("系统消息");
    }
}

bool isReaction(const chatcore::Message &m) {
    // The flag is tested before anything is parsed: while it is off, no message counts as a
    // reaction, whatever its `ex` says.
    if (!RemoteFlags::I().on(QStringLiteral("reactionFold"))) return false;
    if (m.contentType.value_or(0) != ContentType::quote) return false;
    const auto ex = jsonObject(m.ex);
    // The key is tested before it is read, because [] on a constant JSON object requires the key
    // to exist.
    if (!ex || !ex->contains("k") || (*ex)["k"] != "react") return false;
    if (!m.quoteElem || m.quoteElem->text.value_or("").empty()) return false;
    const chatcore::Message *quoted =
        m.quoteElem->quoteMessage ? &*m.quoteElem->quoteMessage : nullptr;
    return quoted && !quoted->clientMsgID.value_or("").empty();
}

// Looks at `ex` alone, not at the flag or the content type. reactionText() is reached only after
// isReaction() has checked those.
bool isReactionOffEx(const std::optional<std::string> &ex) {
    const auto map = jsonObject(ex);
    if (!map || !map->contains("k") || (*map)["k"] != "react") return false;
    const auto it = map->find("off");
    if (it == map->end()) return false;
    // Only true or a number equal to 1 marks a withdrawal. The text "1", the number 2 and false do
    // not.
    return (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1.0);
}

bool canEmojiReply(const chatcore::Message &m, const std::optional<QString> &myID, bool revoked) {
    const std::string id = m.clientMsgID.value_or("");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "pending_7" is refused, "x_pending_7" is not.
    if (id.empty() || id.rfind("pending_", 0) == 0) return false;
    if (m.serverMsgID.value_or("").empty() || revoked) return false;
    if (!myID || myID->isEmpty()) return false;
    // A message without a sender id passes this test and is judged by the remaining ones.
    if (m.sendID && QString::fromStdString(*m.sendID) == *myID) return false;
    if (m.status.value_or(0) == MessageStatus::failed) return false;
    // The content types that take reactions are listed one by one; anything else, such as notices,
    // custom messages and revocations, is refused.
    switch (m.contentType.value_or(0)) {
    case ContentType::text:
    case ContentType::picture:
    case ContentType::voice:
    case ContentType::video:
    case ContentType::file:
    case ContentType::mergedHistory:
    case ContentType::location:
    case ContentType::quote:
        return true;
    default:
        return false;
    }
}

} // namespace sarn
