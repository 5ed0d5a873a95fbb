// The conversation screen's composer and sending: the input bar, the placeholders that stand for
// messages being sent, shared content and dropped files.

#include "app/chat/chat_page.h"
#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "kit/clock.h"
#include "kit/ui/guard.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sarn {

namespace {

constexpr int kComposerMaxHeight = 72;

bool isImagePath(const QString &path) {
    static const QStringList images = {"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic"};
    return images.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

void ChatPage::buildInputBar(QVBoxLayout *col) {
    _inputBar = new QWidget(this);
    _inputBar->setObjectName("ChatInputBar");
    auto *row = new QHBoxLayout(_inputBar);
    row->setContentsMargins(10, 8, 10, 8);
    _composerText = new QPlainTextEdit(_inputBar);
    _composerText->setObjectName("ChatComposer");
    _composerText->setMaximumHeight(kComposerMaxHeight);
    _composerText->setTabChangesFocus(true);
    _composerFocus = _composerText;
    row->addWidget(_composerText, 1);
    auto *send = new QPushButton(tl("发送"), _inputBar);
    send->setObjectName("ChatSend");
    connect(send, &QPushButton::clicked, this, [this] { kit::launch(_send(), "send"); });
    row->addWidget(send, 0, Qt::AlignBottom);
    col->addWidget(_inputBar);
}

void ChatPage::rebuildInputBar() {
    if (auto *send = _inputBar->findChild<QPushButton *>("ChatSend")) send->setEnabled(_hasText);
}

ChatPage::Message ChatPage::_placeholder(std::int64_t contentType, QString name, QString path,
                                         std::int64_t size) {
    Message m;
    m.clientMsgID = "pending_" + std::to_string(_pendingSeq++);
    m.contentType = contentType;
    m.sendID = ImService::I().userID.value_or(QString()).toStdString();
    m.status = 1;
    m.sendTime = kit::Clock::I().now();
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

kit::Task<> ChatPage::_sendWithPlaceholder(Message placeholder, SendAction action,
                                           bool alreadyInserted) {
    QPointer<ChatPage> self(this);
    const std::string pid = placeholder.clientMsgID.value_or(std::string());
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
        for (auto &m : _messages)
            if (m.clientMsgID == pid) m.status = 3;
        rebuildList();
        co_return;
    }
    KIT_GUARD(self);
    _retryActions.erase(pid);
    auto at = std::find_if(_messages.begin(), _messages.end(),
                           [&](const Message &m) { return m.clientMsgID == pid; });
    if (_awayFromLatest) {
        // The list shows an older stretch of history: the sent message belongs after the
        // latest messages, which the way back reads again, not at the front of this stretch.
        if (at != _messages.end()) _messages.erase(at);
    } else if (at != _messages.end()) {
        *at = sent;
    } else {
        const bool held = sent.clientMsgID && !sent.clientMsgID->empty() &&
                          std::any_of(_messages.begin(), _messages.end(), [&](const Message &m) {
                              return m.clientMsgID == sent.clientMsgID;
                          });
        if (!held) _messages.insert(_messages.begin(), sent);
    }
    rebuildList();
}

void ChatPage::_removeMessage(const std::string &clientMsgID) {
    std::erase_if(_messages, [&](const Message &m) { return m.clientMsgID == clientMsgID; });
    _retryActions.erase(clientMsgID);
    rebuildList();
}

kit::Task<> ChatPage::_send() {
    const QString text = _composerText->toPlainText().trimmed();
    if (text.isEmpty()) co_return;
    _composerText->clear();
    _replyTo.reset();
    const auto group = groupID;
    const auto name = _groupName ? _groupName : std::optional<QString>(title);
    const auto user = userID;
    auto placeholder = _placeholder(101, text);
    auto sending = _sendWithPlaceholder(placeholder, [text, group, name, user] {
        return ImService::I().sendText(text, group, group ? name : std::nullopt, user);
    });
    co_await std::move(sending);
}

kit::Task<> ChatPage::_sendShared(SharedContent content) {
    QPointer<ChatPage> self(this);
    if (content.text && !content.text->trimmed().isEmpty()) {
        const QString text = content.text->trimmed();
        const auto group = groupID;
        const auto name = _groupName ? _groupName : std::optional<QString>(title);
        const auto user = userID;
        auto sending = _sendWithPlaceholder(_placeholder(101, text), [text, group, name, user] {
            return ImService::I().sendText(text, group, group ? name : std::nullopt, user);
        });
        co_await std::move(sending);
        KIT_GUARD(self);
    }
    if (!content.files.isEmpty()) {
        auto files = _sendPathsDesktop(content.files);
        co_await std::move(files);
    }
}

kit::Task<> ChatPage::_sendPathsDesktop(QStringList paths) {
    QPointer<ChatPage> self(this);
    const auto group = groupID;
    const auto name = group ? (_groupName ? _groupName : std::optional<QString>(title))
                            : std::optional<QString>();
    const auto user = userID;
    for (const QString &path : paths) {
        // The user's own dropped paths; folders and vanished files are skipped.
        const QFileInfo info(path);
        if (!info.isFile()) continue;
        Message placeholder;
        SendAction action;
        if (isImagePath(path)) {
            placeholder = _placeholder(102, {}, path);
            action = [path, group, name, user] {
                return ImService::I().sendImage(path, group, name, user);
            };
        } else {
            placeholder = _placeholder(105, info.fileName(), path, info.size());
            const QString fileName = info.fileName();
            action = [path, fileName, group, name, user] {
                return ImService::I().sendFile(path, fileName, group, name, user);
            };
        }
        auto sending = _sendWithPlaceholder(placeholder, action);
        co_await std::move(sending);
        KIT_GUARD(self);
    }
}

} // namespace sarn
