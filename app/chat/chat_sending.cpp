// The conversation screen's sending: what the composer hands over (text, voice, stickers,
// pictures, videos, files, places), dropped and shared content, and the placeholders that stand
// in the list while they are sent.

#include "app/chat/chat_page.h"

#include "app/chat/chat_reactions.h"
#include "app/chat/composer/chat_composer.h"
#include "app/chat/composer/file_kinds.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/ui/stickers.h"
#include "kit/clock.h"
#include "kit/errors.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/guard.h"
#include "kit/ui/snack_bar.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>

namespace sarn {

namespace {

// Items taken from one pick, drop or paste, per kind.
constexpr int kBatchMax = 9;
// Names listed in the confirmation for files; the rest is cut.
constexpr int kListedNames = 8;

QString videoTooLarge() { return tl("视频超过 200MB，请剪短后再发"); }

// A file of exactly the limit still passes, and so does a missing one, for which QFileInfo reports
// size 0.
bool tooLarge(const QString &path) { return QFileInfo(path).size() > kVideoLimit; }

// The co_return is not reached, but it makes this a coroutine: the error is kept in the task and
// thrown to whoever awaits it, as with a send that failed, rather than by the call itself.
kit::Task<chatcore::Message> failWith(QString text) {
    throw kit::StateError(text.toStdString());
    co_return chatcore::Message{};
}

} // namespace

// With the counter at 7 this gives "pending_7" and leaves 8. Reactions draw from the same counter,
// so their placeholders cannot share an id with those of other sends on this page.
std::string ChatPage::nextPendingId() { return "pending_" + std::to_string(_pendingSeq++); }

// ChatReactions does not edit the held messages itself; these slots do. The list is newest first,
// which is why a placeholder goes in at the beginning.
void ChatPage::connectReactions() {
    connect(_reacts, &ChatReactions::placeholderAdded, this, [this](const Message &placeholder) {
        _messages.insert(_messages.begin(), placeholder);
        rebuildList();
    });
    connect(_reacts, &ChatReactions::placeholderDropped, this, [this](const std::string &pid) {
        std::erase_if(_messages, [&](const Message &m) { return m.clientMsgID == pid; });
        rebuildList();
    });
    connect(_reacts, &ChatReactions::placeholderSent, this,
            [this](const std::string &pid, const Message &sent) {
                // For placeholder pending_3 and sent message A: if A is held, pending_3 is erased;
                // if only pending_3 is there, A takes its place; if neither is, because the list
                // was replaced during the send, A goes in front. `at` stays valid up to its use
                // since nothing changes the list in between.
                auto at = std::find_if(_messages.begin(), _messages.end(),
                                       [&](const Message &m) { return m.clientMsgID == pid; });
                if (holds(sent.clientMsgID)) {
                    // Already delivered through the incoming stream: the placeholder only goes.
                    if (at != _messages.end()) _messages.erase(at);
                } else if (at != _messages.end()) {
                    *at = sent;
                } else {
                    _messages.insert(_messages.begin(), sent);
                }
                rebuildList();
            });
    connect(_reacts, &ChatReactions::changed, this, [this] { rebuildList(); });
    connect(_reacts, &ChatReactions::showTarget, this,
            [this](const Message &target) { _showMessage(target); });
}

// Each slot launches a coroutine and returns, so sends can overlap. The coroutines take their
// arguments by value, because the signal's references are not sure to last past the first wait.
void ChatPage::connectComposer() {
    connect(_composer, &ChatComposer::textSubmitted, this,
            [this](const QString &text, const std::optional<Message> &replyTo) {
                kit::launch(_sendText(text, replyTo), "send");
            });
    connect(_composer, &ChatComposer::voiceRecorded, this, [this](const QString &path, int sec) {
        kit::launch(_sendVoice(path, sec), "voice send");
    });
    connect(_composer, &ChatComposer::stickerChosen, this,
            [this](const Sticker &sticker) { kit::launch(_sendSticker(sticker), "sticker"); });
    connect(_composer, &ChatComposer::mediaPicked, this, [this](const QStringList &paths) {
        kit::launch(_previewAndSend(paths), "attachment");
    });
    connect(_composer, &ChatComposer::filePicked, this,
            [this](const QString &path) { kit::launch(_sendPickedFile(path), "attachment"); });
    connect(_composer, &ChatComposer::locationPicked, this, [this](const PickedLocation &place) {
        kit::launch(_sendLocation(place), "attachment");
    });
    connect(_composer, &ChatComposer::filesPasted, this,
            [this](const QStringList &paths) { kit::launch(sendPaths(paths), "paste"); });
}

// Copies the addressee once per send or batch, so that actions capturing it, also those kept for a
// retry, stay with it whatever the page's fields become. A group without a name of its own is
// given the page title; outside a group both group fields are empty.
ChatPage::SendTarget ChatPage::_sendTarget() const {
    if (groupID) return {groupID, _groupName ? _groupName : std::optional<QString>(title), userID};
    return {std::nullopt, std::nullopt, userID};
}

void ChatPage::_snack(const QString &text) {
    // Coroutines may come here long after they started; once the page is disposed nothing is
    // shown.
    if (_disposed) return;
    if (auto *host = kit::SnackBarHost::of(this)) host->show(text);
}

// --- Text and voice -----------------------------------------------------------------------------

kit::Task<> ChatPage::_sendText(QString text, std::optional<Message> replied) {
    // Text gets no placeholder: it enters the list through _landSent() once the send has returned.
    // On failure the text and the quoted message go back to the composer, so nothing typed is
    // lost.
    QPointer<ChatPage> self(this);
    const SendTarget to = _sendTarget();
    Message sent;
    try {
        if (replied) {
            auto sending =
                ImService::I().sendQuote(text, *replied, to.groupID, to.groupName, to.userID);
            sent = co_await std::move(sending);
        } else {
            auto sending = ImService::I().sendText(text, to.groupID, to.groupName, to.userID);
            sent = co_await std::move(sending);
        }
    } catch (...) {
        KIT_GUARD(self);
        _composer->putBack(text, replied);
        _snack(tl("发送失败，请稍后再试"));
        co_return;
    }
    KIT_GUARD(self);
    _landSent(sent);
}

// Works like _sendText(), except that a failed recording is not given back to the composer and no
// retry action is stored; the user only gets the notice.
kit::Task<> ChatPage::_sendVoice(QString path, int seconds) {
    QPointer<ChatPage> self(this);
    const SendTarget to = _sendTarget();
    Message sent;
    try {
        auto sending = ImService::I().sendVoice(path, seconds, to.groupID, to.groupName, to.userID);
        sent = co_await std::move(sending);
    } catch (...) {
        KIT_GUARD(self);
        _snack(tl("发送失败，请稍后再试"));
        co_return;
    }
    KIT_GUARD(self);
    _landSent(sent);
}

void ChatPage::_landSent(const Message &sent) {
    // Also while an older stretch is shown: what the user sends shows at its front, and the way
    // back to the latest messages reads it again with them.
    const bool hasId = sent.clientMsgID && !sent.clientMsgID->empty();
    // A message without an id is not looked up: two unset ids compare equal, so the search could
    // hit an unrelated message and overwrite it. With an id, a copy that is already held is
    // replaced in place instead of appearing twice.
    auto at =
        hasId ? std::find_if(_messages.begin(), _messages.end(),
                             [&](const Message &m) { return m.clientMsgID == sent.clientMsgID; })
              : _messages.end();
    if (at != _messages.end())
        *at = sent;
    else
        _messages.insert(_messages.begin(), sent);
    rebuildList();
}

// --- Placeholders -------------------------------------------------------------------------------

ChatPage::Message ChatPage::makePlaceholder(std::int64_t contentType, QString name, QString path,
                                            std::int64_t size) {
    // The type decides which element is filled: 101 takes `name` as the text, 102 and 104 take the
    // local path for a picture or video, and 105 takes name and size for a file. Another type gets
    // no element. Status 1 holds until the sent message replaces this one or a failure sets 3.
    Message m;
    m.clientMsgID = nextPendingId();
    m.contentType = contentType;
    m.sendID = ImService::I().userID.value_or(QString()).toStdString();
    m.status = 1;
    m.sendTime = kit::Clock::I().now();
    m.exMap = kit::Value::object();
    if (contentType == 101) {
        chatcore::TextElem e;
        e.content = name.toStdString();
        m.textElem = e;
    } else if (contentType == 102) {
        chatcore::PictureElem e;
        e.sourcePath = path.toStdString();
        m.pictureElem = e;
    } else if (contentType == 104) {
        chatcore::VideoElem e;
        e.videoPath = path.toStdString();
        e.duration = 0;
        m.videoElem = e;
    } else if (contentType == 105) {
        chatcore::FileElem e;
        e.fileName = name.toStdString();
        e.fileSize = size;
        m.fileElem = e;
    }
    return m;
}

// Takes one message from placeholder to sent or failed. A failure of the action is shown on the
// row and not rethrown, so callers that send several items in turn go on with the next.
kit::Task<> ChatPage::sendWithPlaceholder(Message placeholder, SendAction action,
                                          bool alreadyInserted) {
    QPointer<ChatPage> self(this);
    const std::string pid = placeholder.clientMsgID.value_or(std::string());
    // Stored before the action runs, so a row that fails has something to repeat. It stays after a
    // failure and is erased on success; a retry stores it again under the same id.
    _retryActions[pid] = action;
    if (!alreadyInserted) {
        _messages.insert(_messages.begin(), placeholder);
        rebuildList();
    }
    Message sent;
    try {
        auto sending = action();
        sent = co_await std::move(sending);
    } catch (...) {
        KIT_GUARD(self);
        // If the list was replaced during the send, no message matches and nothing is marked; the
        // retry action remains either way.
        for (auto &m : _messages)
            if (m.clientMsgID == pid) m.status = 3;
        rebuildList();
        co_return;
    }
    KIT_GUARD(self);
    _retryActions.erase(pid);
    auto at = std::find_if(_messages.begin(), _messages.end(),
                           [&](const Message &m) { return m.clientMsgID == pid; });
    // The sent message takes the placeholder's place, also in a jumped-to stretch of history;
    // where a jump or the way back replaced the list meanwhile, it goes in front.
    if (at != _messages.end()) {
        *at = sent;
    } else {
        // Reached only when the placeholder is gone. The new list may already contain the sent
        // message, and inserting it again would show it twice; a message without an id cannot be
        // compared and is inserted.
        const bool held = sent.clientMsgID && !sent.clientMsgID->empty() &&
                          std::any_of(_messages.begin(), _messages.end(), [&](const Message &m) {
                              return m.clientMsgID == sent.clientMsgID;
                          });
        if (!held) _messages.insert(_messages.begin(), sent);
    }
    rebuildList();
}

void ChatPage::_setStatus(const std::string &clientMsgID, std::int64_t status) {
    for (auto &m : _messages)
        if (m.clientMsgID == clientMsgID) m.status = status;
    rebuildList();
}

void ChatPage::_removeMessage(const std::string &clientMsgID) {
    std::erase_if(_messages, [&](const Message &m) { return m.clientMsgID == clientMsgID; });
    // Without the row the action could no longer be asked for, so it goes too, along with the path
    // and target it captured.
    _retryActions.erase(clientMsgID);
    rebuildList();
}

// The way for sends without a placeholder: the message appears once the action has returned, and a
// failure leaves only a notice with its reason.
kit::Task<> ChatPage::_sendMedia(SendAction action) {
    QPointer<ChatPage> self(this);
    Message sent;
    try {
        auto sending = action();
        sent = co_await std::move(sending);
    } catch (...) {
        // Has to run inside the handler, since std::current_exception() is null once the handler
        // has been left.
        const QString why = friendlyError(std::current_exception());
        KIT_GUARD(self);
        _snack(tl("发送失败：{0}", {why.toStdString()}));
        co_return;
    }
    KIT_GUARD(self);
    _landSent(sent);
}

// --- Stickers, picked files and places ----------------------------------------------------------

kit::Task<> ChatPage::_sendSticker(Sticker sticker) {
    QPointer<ChatPage> self(this);
    QString path;
    try {
        // Fetching the file fails on its own terms: no placeholder is in the list yet, so a notice
        // is all there is. From the send on, a failure shows on the row and can be retried.
        auto file = stickerFile(sticker);
        path = co_await std::move(file);
    } catch (...) {
        KIT_GUARD(self);
        _snack(tl("表情没有发出去，请重试"));
        co_return;
    }
    KIT_GUARD(self);
    const SendTarget to = _sendTarget();
    auto sending = sendWithPlaceholder(makePlaceholder(102, {}, path), [path, to] {
        return ImService::I().sendImage(path, to.groupID, to.groupName, to.userID);
    });
    co_await std::move(sending);
}

// The action captures path, name and target by value because it may be repeated from
// `_retryActions` after this coroutine has ended.
kit::Task<> ChatPage::_sendPickedFile(QString path) {
    const QString name = fileNameOf(path);
    const SendTarget to = _sendTarget();
    auto sending = sendWithPlaceholder(
        makePlaceholder(105, name, path, QFileInfo(path).size()), [path, name, to] {
            return ImService::I().sendFile(path, name, to.groupID, to.groupName, to.userID);
        });
    co_await std::move(sending);
}

// makePlaceholder() has no element for places, so a location goes through _sendMedia() and leaves
// no row to retry when it fails.
kit::Task<> ChatPage::_sendLocation(PickedLocation place) {
    const SendTarget to = _sendTarget();
    auto sending = _sendMedia([place, to] {
        return ImService::I().sendLocation(place.label, to.groupID, to.groupName, to.userID,
                                           place.latitude, place.longitude);
    });
    co_await std::move(sending);
}

// --- Batches ------------------------------------------------------------------------------------

kit::Task<> ChatPage::sendPaths(QStringList paths) {
    // Media and files are handled one after the other, each with its own limit: 12 pictures and 10
    // files come down to 9 and 9. What is not a plain file by kind counts as media, and
    // _previewAndSend() separates videos from the rest.
    QPointer<ChatPage> self(this);
    QStringList media, files;
    for (const QString &path : paths) {
        // Folders and vanished files are skipped.
        if (!QFileInfo(path).isFile()) continue;
        (fileKindOf(path) == FileKind::file ? files : media) << path;
    }
    if (!media.isEmpty()) {
        // Awaited to the end so that the question about the files does not come up over the
        // preview. Cancelling the preview drops only the media; the files are still asked about.
        auto sending = _previewAndSend(media.mid(0, kBatchMax));
        co_await std::move(sending);
        KIT_GUARD(self);
    }
    if (files.isEmpty()) co_return;
    files = files.mid(0, kBatchMax);
    QStringList names;
    for (const QString &path : files)
        names << fileNameOf(path);
    QStringList listed = names.mid(0, kListedNames);
    // With 9 files, eight names are listed, the eighth followed by the ellipsis, while the title
    // still says 9.
    if (names.size() > kListedNames) listed.back() += QStringLiteral("…");
    auto asked = kit::showMessageDialog(
        this, tl("发送 {0} 个文件？", {static_cast<std::int64_t>(files.size())}),
        listed.join(QLatin1Char('\n')),
        {{tl("取消"), kit::Value(false)}, {tl("发送"), kit::Value(true)}});
    const kit::Value answer = co_await std::move(asked);
    KIT_GUARD(self);
    // Compared with an explicit true, so any other answer counts as a cancel.
    if (answer != kit::Value(true)) co_return;
    const SendTarget to = _sendTarget();
    // `names` was built from the already shortened `files`, so one index fits both. Each send is
    // awaited before the next starts, which keeps the order of the list, and a failed file does
    // not stop those after it.
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        const QString name = names[i];
        auto sending = sendWithPlaceholder(
            makePlaceholder(105, name, path, QFileInfo(path).size()), [path, name, to] {
                return ImService::I().sendFile(path, name, to.groupID, to.groupName, to.userID);
            });
        co_await std::move(sending);
        KIT_GUARD(self);
    }
}

// With no preview screen registered, all paths are kept. An unset result means the preview was
// cancelled, an empty list that nothing was left in it; both end without sending.
kit::Task<> ChatPage::_previewAndSend(QStringList paths) {
    QPointer<ChatPage> self(this);
    QStringList kept = paths;
    if (screens().mediaPreview) {
        auto previewing = screens().mediaPreview(this, paths);
        const std::optional<QStringList> chosen = co_await std::move(previewing);
        KIT_GUARD(self);
        if (!chosen) co_return;
        kept = *chosen;
    }
    if (kept.isEmpty()) co_return;
    const SendTarget to = _sendTarget();
    // Collected first so that all placeholders show at once and are then sent in turn. Kept items
    // A, B, C stand in the newest-first list as C, B, A and are sent as A, B, C.
    std::vector<std::pair<Message, SendAction>> batch;
    for (const QString &path : kept) {
        if (fileKindOf(path) == FileKind::video) {
            if (tooLarge(path)) {
                // Only this video is left out; the rest of the batch goes on.
                _snack(videoTooLarge());
                continue;
            }
            // The duration is not read from the file: the receiver's player finds it.
            batch.emplace_back(makePlaceholder(104, {}, path), [path, to] {
                return ImService::I().sendVideo(path, 0, to.groupID, to.groupName, to.userID);
            });
        } else {
            batch.emplace_back(makePlaceholder(102, {}, path), [path, to] {
                return ImService::I().sendImage(path, to.groupID, to.groupName, to.userID);
            });
        }
    }
    if (batch.empty()) co_return;
    // The first kept item is the oldest of them.
    for (const auto &[placeholder, action] : batch)
        _messages.insert(_messages.begin(), placeholder);
    // One rebuild for the whole batch. The sending loop below runs over `batch` and not
    // `_messages`, which may change during each wait.
    rebuildList();
    for (const auto &[placeholder, action] : batch) {
        auto sending = sendWithPlaceholder(placeholder, action, true);
        co_await std::move(sending);
        KIT_GUARD(self);
    }
}

kit::Task<> ChatPage::_sendShared(SharedContent content) {
    QPointer<ChatPage> self(this);
    // Paired with the bg(false) at the end, so the code in between must not return early.
    kit::launch(ShareIn::bg(true), "share begins");
    const SendTarget to = _sendTarget();
    try {
        const QString text = content.text.value_or(QString()).trimmed();
        // Text that is only white space is not sent. Otherwise it goes before the files and is
        // awaited first, so it ends up as the oldest of the shared messages.
        if (!text.isEmpty()) {
            auto sending = sendWithPlaceholder(makePlaceholder(101, text), [text, to] {
                return ImService::I().sendText(text, to.groupID, to.groupName, to.userID);
            });
            co_await std::move(sending);
        }
        for (const QString &path : content.files) {
            // The page may have gone during the last send. The loop breaks off here, where the
            // other batches use KIT_GUARD, because leaving the coroutine would skip the closing
            // bg(false).
            if (!self) break;
            Message placeholder;
            SendAction action;
            const FileKind kind = fileKindOf(path);
            if (kind == FileKind::video) {
                placeholder = makePlaceholder(104, {}, path);
                // Unlike in _previewAndSend(), a video over the limit still gets its placeholder:
                // failWith() then makes the send fail, so the row stays in the list with status 3.
                // A retry runs the same action and fails again.
                if (tooLarge(path))
                    action = [] { return failWith(videoTooLarge()); };
                else
                    action = [path, to] {
                        return ImService::I().sendVideo(path, 0, to.groupID, to.groupName,
                                                        to.userID);
                    };
            } else if (kind == FileKind::image) {
                placeholder = makePlaceholder(102, {}, path);
                action = [path, to] {
                    return ImService::I().sendImage(path, to.groupID, to.groupName, to.userID);
                };
            } else {
                const QString name = fileNameOf(path);
                placeholder = makePlaceholder(105, name, path, QFileInfo(path).size());
                action = [path, name, to] {
                    return ImService::I().sendFile(path, name, to.groupID, to.groupName, to.userID);
                };
            }
            // The placeholder is inserted only now, so shared items appear one by one as their
            // turn comes, not all at once as in _previewAndSend().
            auto sending = sendWithPlaceholder(placeholder, action);
            co_await std::move(sending);
        }
    } catch (const std::exception &e) {
        // Failed sends do not arrive here, since sendWithPlaceholder() keeps them to itself; this
        // is for errors around them, which are logged so that the closing call below still runs.
        qDebug().noquote() << "shared content failed:" << e.what();
    }
    kit::launch(ShareIn::bg(false), "share ends");
}

} // namespace sarn
