// The conversation screen's composer: the input bar with its strips, toggles and panels, the keys
// that send, pasting and emoji editing, and the sending of typed text.

#include "app/chat/chat_page.h"

#include "app/chat/composer/composer_field.h"
#include "app/chat/composer/composer_icons.h"
#include "app/chat/composer/composer_strips.h"
#include "app/chat/composer/panel_grid.h"
#include "app/chat/composer/text_edits.h"
#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "app/translation/remote_flags.h"
#include "app/ui/emoji_panel.h"
#include "app/ui/stickers.h"
#include "app/ui/theme.h"
#include "kit/errors.h"
#include "kit/ui/guard.h"
#include "kit/ui/snack_bar.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace sarn {

namespace {

// The voice button's style uses half of this, 19, as its corner radius, which gives it fully round
// ends; change the two together.
constexpr int kVoiceButtonHeight = 38;
constexpr int kSendMinWidth = 56;
constexpr int kSendMinHeight = 38;
constexpr int kToggleIcon = 24;

QToolButton *toggleButton(QWidget *parent, const char *name) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(kToggleIcon, kToggleIcon));
    b->setCursor(Qt::PointingHandCursor);
    // A press must not take the focus: each toggle decides where the focus goes.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void setTip(QToolButton *b, const QString &tip) {
    b->setToolTip(tip);
    // The toggles show an icon without text, so the tip doubles as the name a screen reader
    // speaks.
    b->setAccessibleName(tip);
}

} // namespace

// In a group the name falls back to the page title until _groupName is set. Outside a group both
// group fields stay empty and userID alone names the receiver.
ChatPage::SendTarget ChatPage::_sendTarget() const {
    if (groupID) return {groupID, _groupName ? _groupName : std::optional<QString>(title), userID};
    return {std::nullopt, std::nullopt, userID};
}

void ChatPage::_snack(const QString &text) {
    // Callers may get here after an await, when the page is already being torn down; no message is
    // shown then.
    if (_disposed) return;
    if (auto *host = kit::SnackBarHost::of(this)) host->show(text);
}

// Must run before any of the ensure functions, which place their widgets relative to this row. The
// full order from top to bottom is reply strip, recording strip, composer row, attachment panel,
// emoji panel.
void ChatPage::buildInputBar(QVBoxLayout *col) {
    // The composer row only; its strips, the voice button, the send button and the panels are
    // built when first shown.
    _inputBar = new QWidget(this);
    _inputBar->setObjectName("ChatInputBar");
    auto *bar = new QVBoxLayout(_inputBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    auto *main = new QWidget(_inputBar);
    main->setObjectName("ChatComposerRow");
    auto *row = new QHBoxLayout(main);
    row->setContentsMargins(6, 8, 10, 8);
    row->setSpacing(4);
    _voiceToggle = toggleButton(main, "ChatVoiceToggle");
    connect(_voiceToggle, &QToolButton::clicked, this, [this] { _toggleVoice(); });
    // Bottom alignment keeps the buttons on the last line when the text field grows taller.
    row->addWidget(_voiceToggle, 0, Qt::AlignBottom);

    _middle = new QStackedWidget(main);
    _middle->setObjectName("ChatComposerMiddle");
    // As tall as the voice button it may show, so that the bar keeps its height across modes.
    _middle->setMinimumHeight(kVoiceButtonHeight);
    auto *field = new ComposerField(_middle);
    field->onSend = [this] {
        // Read at the press: a blank composer consumes Enter and sends nothing.
        if (_hasText) kit::launch(_send(), "send");
    };
    field->onPaste = [this] { kit::launch(_pasteFromClipboard(), "paste"); };
    _composerText = field;
    _composerFocus = field;
    _middle->addWidget(field);
    row->addWidget(_middle, 1, Qt::AlignBottom);

    _emojiToggle = toggleButton(main, "ChatEmojiToggle");
    connect(_emojiToggle, &QToolButton::clicked, this, [this] { _toggleEmoji(); });
    row->addWidget(_emojiToggle, 0, Qt::AlignBottom);
    _moreToggle = toggleButton(main, "ChatMoreToggle");
    connect(_moreToggle, &QToolButton::clicked, this, [this] { _toggleMore(); });
    row->addWidget(_moreToggle, 0, Qt::AlignBottom);
    bar->addWidget(main);
    col->addWidget(_inputBar);
}

// Builds the strip on first use and returns the same one afterwards. It starts hidden;
// rebuildInputBar decides when it shows.
ReplyStrip *ChatPage::ensureReplyStrip() {
    if (_replyStrip) return _replyStrip;
    _replyStrip = new ReplyStrip(
        [this] {
            _replyTo.reset();
            rebuildInputBar();
        },
        _inputBar);
    _replyStrip->hide();
    // Index 0 keeps it on top whatever else has been built by then. The cast holds because
    // buildInputBar gave the bar a QVBoxLayout.
    static_cast<QVBoxLayout *>(_inputBar->layout())->insertWidget(0, _replyStrip);
    return _replyStrip;
}

RecordingStrip *ChatPage::ensureRecStrip() {
    if (_recStrip) return _recStrip;
    // The strip's own button passes true to cancel the recording, where the voice button ends it
    // with the default argument.
    _recStrip =
        new RecordingStrip([this] { kit::launch(_recEnd(true), "recording cancel"); }, _inputBar);
    _recStrip->hide();
    // Under the reply strip, over the composer row.
    auto *bar = static_cast<QVBoxLayout *>(_inputBar->layout());
    // _middle sits directly in the composer row, so its parent is that row. Inserting at the row's
    // index pushes the row down: without a reply strip that is index 0, with one it is 1, just
    // beneath the strip.
    bar->insertWidget(bar->indexOf(_middle->parentWidget()), _recStrip);
    return _recStrip;
}

QPushButton *ChatPage::ensureVoiceButton() {
    if (_voiceButton) return _voiceButton;
    _voiceButton = new QPushButton(_middle);
    _voiceButton->setObjectName("ChatVoiceButton");
    _voiceButton->setFixedHeight(kVoiceButtonHeight);
    _voiceButton->setFocusPolicy(Qt::NoFocus);
    // One button both starts and ends a recording; _recording is read at the click, so the
    // connection never has to change.
    connect(_voiceButton, &QPushButton::clicked, this, [this] {
        if (_recording)
            kit::launch(_recEnd(), "recording end");
        else
            kit::launch(_recStart(), "recording start");
    });
    _middle->addWidget(_voiceButton);
    return _voiceButton;
}

QPushButton *ChatPage::ensureSendButton() {
    if (_sendButton) return _sendButton;
    // The row widget is not kept as a member and is reached through one of its buttons.
    QWidget *main = _moreToggle->parentWidget();
    _sendButton = new QPushButton(tl("发送"), main);
    _sendButton->setObjectName("ChatSend");
    _sendButton->setMinimumSize(kSendMinWidth, kSendMinHeight);
    _sendButton->setFocusPolicy(Qt::NoFocus);
    _sendButton->setStyleSheet(
        QStringLiteral("QPushButton#ChatSend { background: %1; color: white; "
                       "border: none; border-radius: 8px; padding: 0 14px; "
                       "font-weight: 600; }")
            .arg(colors::brand.name()));
    _sendButton->hide();
    connect(_sendButton, &QPushButton::clicked, this, [this] { kit::launch(_send(), "send"); });
    auto *row = static_cast<QHBoxLayout *>(main->layout());
    // Takes the place just before the "more" toggle. rebuildInputBar shows one or the other, so
    // they appear to swap in place.
    row->insertWidget(row->indexOf(_moreToggle), _sendButton, 0, Qt::AlignBottom);
    return _sendButton;
}

PanelGrid *ChatPage::ensureAttachPanel() {
    if (_attachPanel) return _attachPanel;
    // Wraps each action so that the panel closes before the picker opens. `run` is captured by
    // copy because the stored callback outlives this function.
    auto item = [this](const QString &label, ComposerIcon icon,
                       std::function<kit::Task<>()> run) -> PanelGrid::Item {
        return {composerIcon(icon, colors::brand), label, [this, run] {
                    _moreOpen = false;
                    rebuildInputBar();
                    kit::launch(run(), "attachment");
                }};
    };
    _attachPanel =
        new PanelGrid({item(tl("相册"), ComposerIcon::photo, [this] { return _pickImage(); }),
                       item(tl("文件"), ComposerIcon::folder, [this] { return _pickFile(); }),
                       item(tl("位置"), ComposerIcon::pin, [this] { return _sendLocation(); })},
                      _inputBar);
    _attachPanel->hide();
    // Under the composer row, over the emoji panel.
    auto *bar = static_cast<QVBoxLayout *>(_inputBar->layout());
    // One past the row's index puts it directly below the row, even if the emoji panel was added
    // earlier.
    bar->insertWidget(bar->indexOf(_middle->parentWidget()) + 1, _attachPanel);
    return _attachPanel;
}

// Brings every widget in line with the state members. Handlers change the flags first and then
// call this, and it may be called as often as needed; before buildInputBar has run it does
// nothing.
void ChatPage::rebuildInputBar() {
    if (!_inputBar) return;
    if (_replyTo) {
        const auto &me = ImService::I().userID;
        ensureReplyStrip()->setLine(
            replyLine(*_replyTo, _mine(*_replyTo), ImService::I().nickname, me));
        _replyStrip->show();
    } else if (_replyStrip) {
        _replyStrip->hide();
    }
    // Not built until the first recording. Once it exists it must be updated every time, or it
    // would stay visible after the recording ends; the send button and attachment panel follow the
    // same pattern.
    if (_recording || _recStrip) {
        ensureRecStrip()->setVisible(_recording);
        _recStrip->setSeconds(_recSeconds);
    }

    // Icons and styles change only with their state: setting them again would re-polish and
    // lay out the bar on every rebuild of the screen.
    const auto same = [](QWidget *w, const char *key, int state) {
        // An unset property reads as 0, so states are stored one higher to tell "never set" from
        // state 0. On the first pass with state 0, 0 differs from 1 and the icon is applied; on
        // the next, 1 equals 1 and it is skipped.
        if (w->property(key).toInt() == state + 1) return true;
        w->setProperty(key, state + 1);
        return false;
    };
    if (!same(_voiceToggle, "composerState", _voiceMode)) {
        _voiceToggle->setIcon(composerIcon(_voiceMode ? ComposerIcon::keyboard : ComposerIcon::mic,
                                           colors::textSecondary));
        setTip(_voiceToggle, _voiceMode ? tl("文字") : tl("语音"));
    }
    // Must precede the switch of pages, which would otherwise be handed a null button.
    if (_voiceMode) ensureVoiceButton();
    _middle->setCurrentWidget(_voiceMode ? static_cast<QWidget *>(_voiceButton) : _composerText);
    // Checked outside voice mode too, so that the button's label is already right when it is shown
    // again.
    if (_voiceButton && !same(_voiceButton, "composerState", _recording)) {
        _voiceButton->setText(_recording ? tl("点击发送") : tl("点击开始录音"));
        _voiceButton->setStyleSheet(
            _recording ? QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                        "border-radius: 19px; }")
                             .arg(colors::brand.name())
                       : QStringLiteral("QPushButton { background: white; color: %1; border: 1px "
                                        "solid %2; border-radius: 19px; }")
                             .arg(colors::text.name(), colors::divider.name()));
    }
    if (!same(_emojiToggle, "composerState", _emojiOpen)) {
        _emojiToggle->setIcon(composerIcon(
            _emojiOpen ? ComposerIcon::keyboard : ComposerIcon::smiley, colors::textSecondary));
        setTip(_emojiToggle, _emojiOpen ? tl("键盘") : tl("表情"));
    }
    if (_hasText || _sendButton) ensureSendButton()->setVisible(_hasText);
    // With text to send, the send button takes this toggle's place.
    _moreToggle->setVisible(!_hasText);
    if (!same(_moreToggle, "composerState", _moreOpen)) {
        _moreToggle->setIcon(composerIcon(
            _moreOpen ? ComposerIcon::cancel : ComposerIcon::plusCircle, colors::textSecondary));
        setTip(_moreToggle, _moreOpen ? tl("收起") : tl("更多"));
    }
    if (_moreOpen || _attachPanel) ensureAttachPanel()->setVisible(_moreOpen);

    const bool stickers = RemoteFlags::I().on(QStringLiteral("stickers"));
    // The panel fixes its sticker support when it is built, so it is dropped when it closes and
    // also when the flag has changed while it was open; the next block then builds a new one.
    if (_emojiPanel && (!_emojiOpen || _emojiPanelStickers != stickers)) {
        _emojiPanel->hide();
        // Deletion waits for the event loop, so a rebuild triggered from one of the panel's own
        // callbacks does not destroy the object that is still running. Hiding it first makes it
        // disappear at once.
        _emojiPanel->deleteLater();
        _emojiPanel = nullptr;
    }
    if (_emojiOpen && !_emojiPanel) {
        // Stays an empty function when stickers are off.
        std::function<void(Sticker)> onSticker;
        if (stickers)
            onSticker = [this](Sticker s) { kit::launch(_previewSticker(s), "sticker preview"); };
        _emojiPanel = new EmojiPanel([this](QString e) { _insertEmoji(e); },
                                     [this] { _emojiBackspace(); }, onSticker, _inputBar);
        _emojiPanel->setObjectName("ChatEmojiPanel");
        _emojiPanelStickers = stickers;
        // Appended last, which keeps it below the attachment panel.
        static_cast<QVBoxLayout *>(_inputBar->layout())->addWidget(_emojiPanel);
        _emojiPanel->show();
    }
}

// Switching between voice and text closes both panels.
void ChatPage::_toggleVoice() {
    _composerText->clearFocus();
    _voiceMode = !_voiceMode;
    _moreOpen = false;
    _emojiOpen = false;
    rebuildInputBar();
    // Only after the rebuild: until then the field is not the stack's current page, and a hidden
    // widget cannot take the focus.
    if (!_voiceMode) _composerText->setFocus();
}

void ChatPage::_toggleEmoji() {
    if (_emojiOpen) {
        _emojiOpen = false;
        rebuildInputBar();
        // In voice mode the field is hidden behind the voice button, so the focus is left alone.
        if (!_voiceMode) _composerText->setFocus();
        return;
    }
    _composerText->clearFocus();
    _emojiOpen = true;
    _moreOpen = false;
    rebuildInputBar();
}

void ChatPage::_toggleMore() {
    // Opening either panel closes the other, so at most one of them takes up room under the row.
    _composerText->clearFocus();
    _moreOpen = !_moreOpen;
    _emojiOpen = false;
    rebuildInputBar();
}

// --- Typed text ---------------------------------------------------------------------------------

kit::Task<> ChatPage::_send() {
    QPointer<ChatPage> self(this);
    const QString text = _composerText->toPlainText().trimmed();
    // Guards the send button as well, since its click does not check for a blank text itself.
    if (text.isEmpty()) co_return;
    // Field and reply are cleared before the wait, so the next message can be typed while this one
    // is on its way. The locals keep what a failure has to bring back.
    _composerText->clear();
    const std::optional<Message> replied = _replyTo;
    _replyTo.reset();
    rebuildInputBar();
    // Fixed before the wait, so the message goes to the conversation it was typed in.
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
        // The text comes back as sent (trimmed); what was typed meanwhile goes after it.
        const QString typed = _composerText->toPlainText();
        _composerText->setPlainText(typed.isEmpty() ? text : text + typed);
        // Replacing the whole text puts the cursor at the start; it is moved to the end so that
        // typing can go on.
        auto cursor = _composerText->textCursor();
        cursor.movePosition(QTextCursor::End);
        _composerText->setTextCursor(cursor);
        _replyTo = replied;
        rebuildInputBar();
        _snack(tl("发送失败，请稍后再试"));
        co_return;
    }
    KIT_GUARD(self);
    _landSent(sent);
}

// Makes a sent message visible without doubling it if the list already has it.
void ChatPage::_landSent(const Message &sent) {
    if (_awayFromLatest) {
        // An older stretch is shown: the message belongs with the latest ones, which the way
        // back reads again.
        return;
    }
    // Two absent ids compare equal, so without this test a message lacking an id would overwrite
    // some unrelated one that lacks it too.
    const bool hasId = sent.clientMsgID && !sent.clientMsgID->empty();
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

// --- Paste and emoji ----------------------------------------------------------------------------

kit::Task<> ChatPage::_pasteFromClipboard() {
    // Tries files, then an image, then text, and stops at the first that is sent; a file or image
    // that went out is not also pasted as text.
    QPointer<ChatPage> self(this);
    QClipboard *clipboard = QGuiApplication::clipboard();
    try {
        QStringList files;
        QImage image;
        // The mime data can be null. It belongs to the clipboard and may be replaced, so files and
        // image are copied out here and the pointer is not used past the awaits.
        if (const QMimeData *data = clipboard->mimeData()) {
            for (const QUrl &url : data->urls())
                if (url.isLocalFile()) files << url.toLocalFile();
            // An image is considered only without local files, so a copied picture file that also
            // offers its pixels is sent once, as the file.
            if (files.isEmpty() && data->hasImage())
                image = qvariant_cast<QImage>(data->imageData());
        }
        if (!files.isEmpty()) {
            auto sending = _sendPathsDesktop(files);
            co_await std::move(sending);
            co_return;
        }
        if (!image.isNull()) {
            // Microseconds in the name keep pastes made shortly after each other from overwriting
            // one another's file.
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            const QString path =
                QDir(QDir::tempPath()).filePath(QStringLiteral("paste_%1.png").arg(micros));
            if (!image.save(path, "PNG"))
                throw kit::StateError("cannot write " + path.toStdString());
            auto sending = _sendPathsDesktop({path});
            co_await std::move(sending);
            co_return;
        }
    } catch (const std::exception &e) {
        // A failed file or image paste is logged and then falls through to the clipboard's text,
        // if it has any.
        qDebug().noquote() << QStringLiteral("paste check failed: ") + QString::fromUtf8(e.what());
    }
    KIT_GUARD(self);
    const QString text = clipboard->text();
    // Text is pasted through the same insertion as an emoji, into the composer field.
    if (!text.isEmpty()) _insertEmoji(text);
}

void ChatPage::_insertEmoji(const QString &text) { insertText(_composerText, text); }

void ChatPage::_emojiBackspace() { backspaceGrapheme(_composerText); }

} // namespace sarn
