/*
 * Builds the bubble widget of one message from its content type and wires what a tap on it does.
 * `_content` switches on the type and makes the widget itself or hands over to a helper. Tap
 * actions set on the bubbles go through `_g`, which decides whether they run at once or wait at
 * the host's tap gate. Actions that use the host keep it as a plain pointer and first test a
 * guarded pointer to the screen, so the host must live at least as long as its screen.
 */
#include "app/chat/rows/bubble_content.h"

#include "app/calls/call_messages.h"
#include "app/chat/rows/card_bubbles.h"
#include "app/chat/rows/double_tap_gate.h"
#include "app/chat/rows/image_viewer.h"
#include "app/chat/rows/local_media.h"
#include "app/chat/rows/media_bubbles.h"
#include "app/chat/rows/row_host.h"
#include "app/chat/rows/row_rules.h"
#include "app/chat/rows/text_bubble.h"
#include "app/chat/rows/voice_bubble.h"
#include "app/desktop/chat_pane.h"
#include "app/l10n/l10n.h"
#include "app/media/file_open.h"
#include "app/media/voice_player.h"
#include "app/navigation.h"
#include "app/session/im_service.h"
#include "app/stores/remarks.h"
#include "app/text/map_link.h"
#include "app/text/message_preview.h"
#include "app/ui/emoji_panel.h"
#include "kit/ui/navigator.h"
#include "platform/launcher.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr qreal kQuotePx = 12.5;

// An absent value becomes a null string, so callers can test absent and empty alike with
// isEmpty().
QString qs(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

QString unsupportedText() { return tl(QStringLiteral("[暂不支持的消息类型]")); }

TextBubble *unsupported(bool mine, QWidget *parent) {
    TextBubble::Fields f;
    f.mine = mine;
    f.text = unsupportedText();
    return new TextBubble(std::move(f), parent);
}

// The text bubble of a text or quote: the translation unless none is needed, and the translate
// request only where one may be made.
TextBubble::Fields textFields(ChatRowHost &host, const chatcore::Message &m, bool mine,
                              const QString &text, const std::optional<QString> &translation,
                              bool noTranslation) {
    TextBubble::Fields f;
    f.mine = mine;
    f.text = text;
    f.stateKey = qs(m.clientMsgID);
    if (!noTranslation) f.translation = translation;
    // The translation state is looked up by `serverMsgID`, while `stateKey` carries `clientMsgID`;
    // the two are not interchangeable.
    f.transState = host.transState(qs(m.serverMsgID));
    // An empty translation does not count as one at hand, so the request is still offered for it.
    const bool atHand = translation && !translation->isEmpty();
    if (!mine && !noTranslation && !atHand && !emojiOnlySize(text)) {
        ChatRowHost *h = &host;
        QPointer<QWidget> screen(host.screen());
        // The message is captured by value, because the reference `m` may be gone by the time the
        // user asks for the translation.
        f.onTranslate = [h, screen, m] {
            if (screen) h->translate(m);
        };
    }
    return f;
}

// Prefers the file on this device and falls back to the address when there is no path or the file
// has gone. The arguments are taken by value so that they live in the coroutine's frame across the
// awaits; references could dangle once the tap handler has returned.
kit::Task<> openVideo(QPointer<QWidget> screen, std::optional<QString> localPath, QString url,
                      QString name) {
    if (localPath) {
        auto check = LocalMedia::I().exists(*localPath);
        const bool found = co_await std::move(check);
        // The screen may have closed during the check, so the guard is read again after the wait.
        if (!screen) co_return;
        if (found) {
            FileOpen::_launch(screen, *localPath);
            co_return;
        }
    }
    if (url.isEmpty()) co_return;
    auto open = FileOpen::openUrl(screen, url, name);
    co_await std::move(open);
}

QWidget *pictureContent(ChatRowHost &host, const chatcore::Message &m, bool mine, QWidget *parent) {
    const auto local = LocalMedia::usablePath(mine, m.pictureElem ? m.pictureElem->sourcePath
                                                                  : std::optional<std::string>());
    auto *bubble = new PictureBubble(m, local, parent);
    const auto addresses = PictureBubble::addressesOf(m);
    // Without a full-size address the picture is still shown but takes no tap, even when a local
    // path is known.
    if (addresses.full.isEmpty()) return bubble;
    QPointer<QWidget> screen(host.screen());
    bubble->setOnTap(_g(host, m, mine, [screen, m, addresses, local] {
        if (!screen) return;
        // Looked up when the tap runs, not when the row is built; with no navigator the tap does
        // nothing.
        auto *nav = kit::Navigator::of(screen);
        if (!nav) return;
        auto *viewer =
            new ImageViewer(addresses.full, m, addresses.thumb, local.value_or(QString()));
        kit::launch(nav->push(viewer), "picture viewer");
    }));
    return bubble;
}

QWidget *videoContent(ChatRowHost &host, const chatcore::Message &m, bool mine, QWidget *parent) {
    const chatcore::VideoElem elem = m.videoElem.value_or(chatcore::VideoElem{});
    auto *bubble = new VideoBubble(m, LocalMedia::usablePath(mine, elem.snapshotPath), parent);
    const auto localVideo = LocalMedia::usablePath(mine, elem.videoPath);
    const QString url = qs(elem.videoUrl);
    // Either source is enough to make the video tappable. With neither, the bubble is returned
    // without a tap action.
    if (!localVideo && url.isEmpty()) return bubble;
    // The name handed over with the address: a `clientMsgID` of "a1" gives "video_a1.mp4", and a
    // message without one gives "video_x.mp4".
    const QString name = QStringLiteral("video_") +
                         (m.clientMsgID ? qs(m.clientMsgID) : QStringLiteral("x")) +
                         QStringLiteral(".mp4");
    QPointer<QWidget> screen(host.screen());
    bubble->setOnTap(_g(host, m, mine, [screen, localVideo, url, name] {
        if (screen) kit::launch(openVideo(screen, localVideo, url, name), "video open");
    }));
    return bubble;
}

QWidget *customContent(ChatRowHost &host, const chatcore::Message &m, bool mine, QWidget *parent) {
    // A missing element and missing data both become an empty string, so the parsers below get one
    // form of "nothing". They are tried in order, and data that neither accepts ends as the
    // unsupported text.
    const std::string data = m.customElem ? m.customElem->data.value_or("") : std::string();
    if (auto record = CallRecord::tryParse(data)) return callRecordBubble(*record, mine, parent);
    if (auto record = GroupCallRecord::tryParse(data)) {
        auto *bubble = groupCallRecordBubble(*record, parent);
        // Joining makes sense only inside a group. Elsewhere the record is shown without a tap
        // action.
        if (host.groupID()) {
            ChatRowHost *h = &host;
            QPointer<QWidget> screen(host.screen());
            bubble->setOnTap(_g(host, m, mine, [h, screen] {
                if (screen) h->joinGroupCall();
            }));
        }
        return bubble;
    }
    return unsupported(mine, parent);
}

QWidget *quoteContent(ChatRowHost &host, const chatcore::Message &m, bool mine,
                      const std::optional<QString> &translation, bool noTranslation,
                      QWidget *parent) {
    const chatcore::QuoteElem elem = m.quoteElem.value_or(chatcore::QuoteElem{});
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("quoteBubble"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(
        new TextBubble(textFields(host, m, mine, qs(elem.text), translation, noTranslation), box));
    // A quote that carries no quoted message is just its text bubble in the outer box.
    if (!elem.quoteMessage) return box;
    const chatcore::Message quoted = *elem.quoteMessage;
    QString name;
    // Own quoted messages show the current nickname. For others, Remarks gets the sender's ID
    // along with the nickname, or the ID again if there is none. Without a sender ID only the
    // nickname is left, which may be empty.
    if (host.mine(quoted)) {
        name = ImService::I().nickname;
    } else if (quoted.sendID) {
        const QString id = qs(quoted.sendID);
        name = Remarks::I().name(id, quoted.senderNickname ? qs(quoted.senderNickname) : id);
    } else {
        name = qs(quoted.senderNickname);
    }
    auto *quoteBox = new BubbleFrame(rowcolor::quoteBox, box, 6);
    quoteBox->setObjectName(QStringLiteral("quotedMessage"));
    auto *inner = new QVBoxLayout(quoteBox);
    inner->setContentsMargins(8, 6, 8, 6);
    // Created empty because the cut below has to measure with the label's final font.
    auto *label = rowLabel(QString(), kQuotePx, rowcolor::grey, quoteBox);
    const QString line =
        name + QStringLiteral(": ") + previewOf(quoted, false, ImService::I().userID);
    label->setText(elideLines(line, label->font(), 200, 2));
    inner->addWidget(label);
    col->addWidget(quoteBox, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
    ChatRowHost *h = &host;
    QPointer<QWidget> screen(host.screen());
    // The gate is given the outer message `m`, not the quoted one: a single tap goes to the quoted
    // message, while a double tap reacts to the message that holds the quote.
    quoteBox->setOnTap(_g(host, m, mine, [h, screen, quoted] {
        if (screen) h->gotoMessage(quoted);
    }));
    return box;
}

} // namespace

std::function<void()> _g(ChatRowHost &host, const chatcore::Message &message, bool mine,
                         std::function<void()> action) {
    // `canReact` is asked when the bubble is built, so a later change shows only after a rebuild.
    // An empty action stays empty, which leaves the bubble without any tap, the double-tap
    // reaction included.
    if (!action || mine || !host.canReact(message)) return action;
    ChatRowHost *h = &host;
    QPointer<QWidget> screen(host.screen());
    const QString key = qs(message.clientMsgID);
    // With the gate's default window of 280 ms, a second tap after 200 ms runs `emojiReply` and
    // drops `action`. A second tap after 400 ms comes too late: `action` has already run, and the
    // new tap starts a wait of its own.
    return [h, screen, key, action, message] {
        if (!screen) return;
        // The gate belongs to the screen and is cleared when it closes, so a waiting single
        // action never outlives it; the guard covers a gate kept elsewhere.
        h->tapGate().tap(
            key,
            [screen, action] {
                if (screen) action();
            },
            [h, screen, message] {
                if (screen) h->emojiReply(message);
            });
    };
}

QWidget *_content(ChatRowHost &host, const chatcore::Message &m, bool mine,
                  const std::optional<QString> &translation, bool noTranslation, QWidget *parent) {
    const std::int64_t type = m.contentType.value_or(0);
    QPointer<QWidget> screen(host.screen());
    switch (type) {
    case ctype::text: {
        auto f = textFields(host, m, mine, messageText(m), translation, noTranslation);
        // Set here and not in `textFields`, so the text inside a quote bubble carries no ID.
        if (m.clientMsgID) f.id = qs(m.clientMsgID);
        return new TextBubble(std::move(f), parent);
    }
    case ctype::picture:
        return pictureContent(host, m, mine, parent);
    case ctype::voice:
        return new VoiceBubble(
            m, mine,
            _g(host, m, mine, [m] { kit::launch(VoicePlayer::I().toggle(m), "voice toggle"); }),
            parent);
    case ctype::video:
        return videoContent(host, m, mine, parent);
    case ctype::file: {
        auto *bubble = fileBubble(m, parent);
        // An absent and an empty source address both leave the file card without a tap action.
        if (m.fileElem && m.fileElem->sourceUrl && !m.fileElem->sourceUrl->empty())
            bubble->setOnTap(_g(host, m, mine, [screen, m] {
                if (screen) kit::launch(FileOpen::open(screen, m), "file open");
            }));
        return bubble;
    }
    case ctype::merged: {
        auto *bubble = mergedBubble(m, parent);
        // The hook may be unset, and then the card is not tappable. It is tested while the bubble
        // is built but called only when the pane is made.
        if (screens().mergedHistory)
            bubble->setOnTap(_g(host, m, mine, [screen, m] {
                if (!screen) return;
                kit::launch(pushPane(screen, [m] { return screens().mergedHistory(m); }),
                            "merged history");
            }));
        return bubble;
    }
    case ctype::location: {
        auto *bubble = locationBubble(m, parent);
        // Presence is tested, not value, so a latitude or longitude of 0 still opens the map. One
        // coordinate alone is not enough.
        if (m.locationElem && m.locationElem->latitude && m.locationElem->longitude) {
            const QUrl uri = googleMapsUri(*m.locationElem->latitude, *m.locationElem->longitude);
            bubble->setOnTap(_g(host, m, mine, [uri] { platform::Launcher::I().openUrl(uri); }));
        }
        return bubble;
    }
    case ctype::custom:
        return customContent(host, m, mine, parent);
    case ctype::quote:
        return quoteContent(host, m, mine, translation, noTranslation, parent);
    default:
        return unsupported(false, parent);
    }
}

} // namespace sarn
