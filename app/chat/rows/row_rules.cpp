/*
 * Works out what a row shows from the message and the host's current state, without making a
 * widget. rowShape sorts an entry into its kind and compares it with the entry drawn above it,
 * _tick settles the read mark with the help of newestReadOwn, and _retryFor finds the way to send
 * again. The other functions turn message fields into sizes and texts. Results are not kept here,
 * so an answer holds only until the host's state changes, and the index passed in must lie inside
 * the shown list.
 */
#include "app/chat/rows/row_rules.h"

#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "app/stores/remarks.h"
#include "app/text/time_format.h"
#include "app/translation/ai_consent.h"
#include "app/translation/guess_lang.h"
#include "app/translation/translation_store.h"
#include "kit/clock.h"

#include <algorithm>

namespace sarn {

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * 1024;
// A voice message longer than this is drawn at the widest already; capping first keeps the
// arithmetic far from overflow.
constexpr std::int64_t kVoiceCapSeconds = 1000;

// Absent and empty both become an empty string; where the difference matters, callers test the
// optional first.
QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

// A message without a content type counts as plain. The revoke type, 2101, does not, as it lies
// above firstNotice.
bool plainType(const chatcore::Message &m) {
    return !m.contentType || *m.contentType < ctype::firstNotice;
}

// Height that keeps the proportions at `width`, held within `lo` and `hi`. At width 200, a 400 ×
// 300 picture gives 150, while 1000 × 200 gives 40 and is raised to the picture minimum of 90. A
// missing side arrives as 0 and takes the fallback, which also avoids dividing by zero.
double scaledHeight(std::int64_t w, std::int64_t h, int width, double lo, double hi,
                    double fallback) {
    if (w <= 0 || h <= 0) return fallback;
    return std::clamp(double(h) * width / double(w), lo, hi);
}

} // namespace

QString _fmtSize(std::optional<std::int64_t> bytes) {
    if (!bytes || *bytes <= 0) return QString();
    const std::int64_t b = *bytes;
    if (b < kKiB) return QString::number(b) + QStringLiteral(" B");
    if (b < kMiB) return QString::number(double(b) / kKiB, 'f', 1) + QStringLiteral(" KB");
    // MB is the largest unit, so 3 GiB reads "3072.0 MB".
    return QString::number(double(b) / kKiB / kKiB, 'f', 1) + QStringLiteral(" MB");
}

double pictureBubbleHeight(const chatcore::Message &message) {
    std::int64_t w = 0, h = 0;
    if (message.pictureElem && message.pictureElem->sourcePicture) {
        w = message.pictureElem->sourcePicture->width.value_or(0);
        h = message.pictureElem->sourcePicture->height.value_or(0);
    }
    return scaledHeight(w, h, rowsize::kPictureWidth, rowsize::kPictureMinHeight,
                        rowsize::kPictureMaxHeight, rowsize::kPictureDefaultHeight);
}

double videoBubbleHeight(const chatcore::Message &message) {
    std::int64_t w = 0, h = 0;
    if (message.videoElem) {
        w = message.videoElem->snapshotWidth.value_or(0);
        h = message.videoElem->snapshotHeight.value_or(0);
    }
    return scaledHeight(w, h, rowsize::kVideoWidth, rowsize::kVideoMinHeight,
                        rowsize::kVideoMaxHeight, rowsize::kVideoDefaultHeight);
}

int voiceBubbleWidth(const chatcore::Message &message) {
    std::int64_t seconds = 0;
    if (message.soundElem) seconds = message.soundElem->duration.value_or(0);
    // A missing or negative duration ends at 0 and so at the narrowest bubble. 10 s gives 10 * 4 +
    // 72 = 112; from 37 s on, 37 * 4 + 72 = 220, the width stays at its maximum.
    seconds = std::clamp<std::int64_t>(seconds, 0, kVoiceCapSeconds);
    return int(
        std::clamp<std::int64_t>(seconds * rowsize::kVoicePerSecond + rowsize::kVoiceMinWidth,
                                 rowsize::kVoiceMinWidth, rowsize::kVoiceMaxWidth));
}

// Apart from "ok", each known result reads differently for the two sides: "noanswer" tells the
// caller that the other side did not pick up, and tells the other side of a missed call. An
// unknown result gets the general text at the end.
QString callRecordText(const CallRecord &record, bool own) {
    const QString &r = QString::fromStdString(record.result);
    if (r == QLatin1String("ok")) {
        const QString media = record.media == "video" ? tl(QStringLiteral("视频通话"))
                                                      : tl(QStringLiteral("语音通话"));
        return media + QLatin1Char(' ') + QString::fromStdString(fmtCallDuration(record.dur));
    }
    if (r == QLatin1String("cancelled"))
        return own ? tl(QStringLiteral("已取消")) : tl(QStringLiteral("对方已取消"));
    if (r == QLatin1String("noanswer"))
        return own ? tl(QStringLiteral("对方未接听")) : tl(QStringLiteral("未接来电"));
    if (r == QLatin1String("rejected"))
        return own ? tl(QStringLiteral("对方已拒绝")) : tl(QStringLiteral("已拒绝"));
    if (r == QLatin1String("busy"))
        return own ? tl(QStringLiteral("对方忙线")) : tl(QStringLiteral("未接来电"));
    return tl(QStringLiteral("通话未接通"));
}

QString groupCallRecordText(const GroupCallRecord &record) {
    const QString title = record.media == "video" ? tl(QStringLiteral("群视频通话"))
                                                  : tl(QStringLiteral("群语音通话"));
    if (record.kind == "start")
        return tl(QStringLiteral("{0} 发起了{1}"), {record.name, title.toStdString()});
    // Any kind other than "start" is worded as a call that has ended.
    return tl(QStringLiteral("{0}结束 · {1} · 最多 {2} 人"),
              {title.toStdString(), fmtCallDuration(record.dur), record.n});
}

RowShape rowShape(ChatRowHost &host, int index) {
    const auto &shown = host.shown();
    const chatcore::Message &m = shown.at(std::size_t(index));
    // The list is newest first, so the message drawn above is at index + 1. The oldest entry has
    // none: it passes no earlier time to the time bar rule and cannot continue a group.
    const chatcore::Message *n =
        std::size_t(index) + 1 < shown.size() ? &shown[std::size_t(index) + 1] : nullptr;

    RowShape shape;
    shape.mine = host.mine(m);
    // Without a send time the current time stands in, so such a row's time differs from one call
    // to the next.
    shape.time = m.sendTime ? *m.sendTime : kit::Clock::I().now();
    shape.timeBar = shouldShowTimeBar(n ? n->sendTime : std::nullopt, shape.time);

    // This must be tested before the type. A message revoked while the screen is open keeps its
    // old content type and would be drawn as a bubble, and the revoke type itself would pass for a
    // notice.
    const bool revoked =
        (m.clientMsgID && host.isRevoked(qs(m.clientMsgID))) || m.contentType == ctype::revoke;
    if (revoked)
        shape.kind = RowKind::revoked;
    else if (plainType(m))
        shape.kind = RowKind::message;
    else
        shape.kind = RowKind::notice;

    if (m.sendID) {
        const QString id = qs(m.sendID);
        // The name falls back from the remark lookup to the nickname, and to the id when there is
        // no nickname.
        shape.senderName = Remarks::I().name(id, m.senderNickname ? qs(m.senderNickname) : id);
    } else {
        shape.senderName = qs(m.senderNickname);
    }

    // The row joins the group above only if that entry has the same sender, is itself drawn as a
    // bubble and is not cut off by a time bar. A revoked neighbour shows a notice without an
    // avatar, so the group starts afresh below it.
    if (n && !shape.timeBar && n->sendID == m.sendID && plainType(*n) &&
        n->contentType != ctype::revoke && !(n->clientMsgID && host.isRevoked(qs(n->clientMsgID))))
        shape.continues = true;
    return shape;
}

bool isPendingId(const std::optional<std::string> &clientMsgID) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return clientMsgID && clientMsgID->rfind("pending_", 0) == 0;
}

bool _isRead(ChatRowHost &host, const chatcore::Message &message) {
    if (message.isRead.value_or(false)) return true;
    return message.clientMsgID && host.isReadId(qs(message.clientMsgID));
}

int ChatRowHost::newestReadOwn() const {
    const auto &list = shown();
    // Running from the newest entry, the first hit is the answer; with nothing read, the whole
    // list is walked.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const chatcore::Message &m = list[i];
        if (!mine(m)) continue;
        if (m.isRead.value_or(false) || (m.clientMsgID && isReadId(qs(m.clientMsgID))))
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<bool> _tick(ChatRowHost &host, int index) {
    const auto &shown = host.shown();
    const chatcore::Message &m = shown.at(std::size_t(index));
    // Only plain messages with status 2 and a non-pending id get a mark. Who sent the message is
    // not tested here, so the result has meaning for own messages only.
    if (m.status != 2 || isPendingId(m.clientMsgID) || !plainType(m)) return std::nullopt;
    if (_isRead(host, m)) return true;
    // The peer reads in order: a newer own message read means this one was read too.
    const int newestRead = host.newestReadOwn();
    // With own messages at 0, 2 and 5 and only 2 read, entry 5 is older and counts as read, while
    // entry 0 is newer and stays unread.
    return newestRead >= 0 && newestRead < index;
}

std::optional<SendAction> _retryFor(ChatRowHost &host, const chatcore::Message &message) {
    if (auto recorded = host.retryAction(message)) return recorded;
    // The fallback needs a real client id: a pending message without a recorded action cannot be
    // sent again.
    if (message.status == 3 && message.clientMsgID && !message.clientMsgID->empty() &&
        !isPendingId(message.clientMsgID)) {
        // The captures are copies, so the action can run later without reaching back to the host
        // or the caller's message.
        SendAction resend = [message, groupID = host.groupID(), title = host.title(),
                             userID = host.userID()]() {
            return ImService::I().resend(message, groupID, title, userID);
        };
        return resend;
    }
    return std::nullopt;
}

QString messageText(const chatcore::Message &message) {
    if (message.contentType == ctype::text)
        return message.textElem ? qs(message.textElem->content) : QString();
    if (message.contentType == ctype::quote)
        return message.quoteElem ? qs(message.quoteElem->text) : QString();
    return QString();
}

TranslationInputs translationInputs(ChatRowHost &host, const chatcore::Message &message,
                                    bool mine) {
    TranslationInputs in;
    const bool consent = AiConsent::I().enabled();
    // Without consent the defaults stand: no translation, and the message is marked as needing
    // none.
    if (!consent) return in;
    const QString serverID = qs(message.serverMsgID);
    if (mine) {
        in.noTranslation = false;
        return in;
    }
    auto &store = ImService::I().translations;
    in.translation = store.textFor(serverID, ImService::I().lang);
    // The store's text in the user's language comes first; the one fetched on this screen only
    // fills the gap.
    if (!in.translation) in.translation = host.translation(serverID);
    in.noTranslation = !needsTranslation(messageText(message), store.sourceOf(serverID));
    return in;
}

} // namespace sarn
