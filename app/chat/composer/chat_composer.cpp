// The composer's widgets and state: the row with its toggles, the strips and panels built on
// first need, the draft, the keys that send, pasting and emoji editing.

#include "app/chat/composer/chat_composer.h"

#include "app/chat/composer/composer_field.h"
#include "app/chat/composer/composer_strips.h"
#include "app/chat/composer/panel_grid.h"
#include "app/chat/composer/text_edits.h"
#include "app/l10n/l10n.h"
#include "app/media/voice_recorder.h"
#include "app/session/im_service.h"
#include "app/stores/drafts.h"
#include "app/translation/remote_flags.h"
#include "app/ui/emoji_panel.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "kit/errors.h"
#include "kit/ui/guard.h"
#include "kit/ui/snack_bar.h"
#include "platform/media/audio_recorder.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace sarn {

namespace {

// Keeps the message composer's state in a few flags (_hasText, _voiceMode, _emojiOpen, _moreOpen,
// _recording, _replyTo) and has refresh() bring the widgets up to them, building the optional ones
// when first needed. Handlers change the flags first and call refresh() after. Text edits pass
// through onTextChanged(), which feeds both the send button and the stored draft, the latter once
// the draft restore has finished. Submitted text and pasted files leave as signals, and putBack()
// can return text that was already taken out.
constexpr int kVoiceButtonHeight = 38;
constexpr int kSendMinWidth = 56;
// Equal to the voice button's height, so the row does not grow when the send button appears.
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

// The toggles show icons only, so the tip doubles as the name that screen readers announce.
void setTip(QToolButton *b, const QString &tip) {
    b->setToolTip(tip);
    b->setAccessibleName(tip);
}

void moveCaretToEnd(QPlainTextEdit *field) {
    auto cursor = field->textCursor();
    cursor.movePosition(QTextCursor::End);
    field->setTextCursor(cursor);
}

} // namespace

ChatComposer::ChatComposer(QString draftKey, QWidget *parent)
    : QWidget(parent), _draftKey(std::move(draftKey)) {
    // The order matters: refresh() works on the toggles and the field that buildRow() creates. The
    // stored draft is not read here but by restoreDraft().
    setObjectName("ChatInputBar");
    _recorder = std::make_unique<VoiceRecorder>();
    buildRow();
    // Listened to before the draft restore starts: a restore that finds the drafts loaded puts
    // the draft in at once, and that change counts too.
    connect(_field, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });
    _field->installEventFilter(this);
    refresh();
}

ChatComposer::~ChatComposer() { dispose(); }

// Runs once, whether called early or from the destructor. The destructor's body is still early
// enough for reading _field, since QWidget deletes the children later.
void ChatComposer::dispose() {
    if (_disposed) return;
    _disposed = true;
    _recTimer.reset();
    if (_recorder) {
        // The recorder moves into the coroutine's own parameter, so it lives until its
        // asynchronous release ends, even when the composer is gone by then. _recorder is null
        // from here on.
        kit::launch(
            [](std::unique_ptr<VoiceRecorder> recorder) -> kit::Task<> {
                auto done = recorder->dispose();
                co_await std::move(done);
            }(std::move(_recorder)),
            "recorder release");
    }
    // Without a finished restore the field may be empty merely because the draft has not arrived;
    // saving it then would overwrite the stored text.
    if (_draftReady) Drafts::I().set(_draftKey, _field->toPlainText());
    kit::launch(Drafts::I().flush(), "drafts flush");
}

// Takes ownership; the recorder held until now is destroyed on the spot.
void ChatComposer::setRecorder(std::unique_ptr<VoiceRecorder> recorder) {
    _recorder = std::move(recorder);
}

// Stays silent after dispose() and where no snack bar host is found for this widget.
void ChatComposer::snack(const QString &text) {
    if (_disposed) return;
    if (auto *host = kit::SnackBarHost::of(this)) host->show(text);
}

// --- Building
// -------------------------------------------------------------------------------------

void ChatComposer::buildRow() {
    // The composer row only; its strips, the voice button, the send button and the panels are
    // built when first shown.
    auto *bar = new QVBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    // The ensure functions find this row again as the parent of _middle or _moreToggle, so those
    // two must stay its direct children for the later insertions to land properly.
    auto *main = new QWidget(this);
    main->setObjectName("ChatComposerRow");
    auto *row = new QHBoxLayout(main);
    row->setContentsMargins(6, 8, 10, 8);
    row->setSpacing(4);
    _voiceToggle = toggleButton(main, "ChatVoiceToggle");
    connect(_voiceToggle, &QToolButton::clicked, this, [this] { _toggleVoice(); });
    row->addWidget(_voiceToggle, 0, Qt::AlignBottom);

    _middle = new QStackedWidget(main);
    _middle->setObjectName("ChatComposerMiddle");
    // As tall as the voice button it may show, so that the bar keeps its height across modes.
    _middle->setMinimumHeight(kVoiceButtonHeight);
    auto *field = new ComposerField(_middle);
    field->onSend = [this] {
        // Read at the press: a blank composer consumes Enter and sends nothing.
        if (_hasText) _send();
    };
    field->onPaste = [this] { _pasteFromClipboard(); };
    _field = field;
    _middle->addWidget(field);
    row->addWidget(_middle, 1, Qt::AlignBottom);

    _emojiToggle = toggleButton(main, "ChatEmojiToggle");
    connect(_emojiToggle, &QToolButton::clicked, this, [this] { _toggleEmoji(); });
    row->addWidget(_emojiToggle, 0, Qt::AlignBottom);
    _moreToggle = toggleButton(main, "ChatMoreToggle");
    connect(_moreToggle, &QToolButton::clicked, this, [this] { _toggleMore(); });
    row->addWidget(_moreToggle, 0, Qt::AlignBottom);
    bar->addWidget(main);
}

ReplyStrip *ChatComposer::ensureReplyStrip() {
    if (_replyStrip) return _replyStrip;
    // Dismissing the strip only drops the reply and hides the strip; the widget is kept, so it
    // survives its own callback and is reused for the next reply.
    _replyStrip = new ReplyStrip(
        [this] {
            _replyTo.reset();
            refresh();
        },
        this);
    // Hidden explicitly, so that adding it to a visible layout does not show it; refresh() decides
    // that.
    _replyStrip->hide();
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, _replyStrip);
    return _replyStrip;
}

RecordingStrip *ChatComposer::ensureRecStrip() {
    if (_recStrip) return _recStrip;
    _recStrip =
        new RecordingStrip([this] { kit::launch(_recEnd(true), "recording cancel"); }, this);
    _recStrip->hide();
    // Under the reply strip, over the composer row.
    auto *bar = static_cast<QVBoxLayout *>(layout());
    // Inserting at the row's own index pushes the row down. With a reply strip at 0 and the row at
    // 1, this strip takes 1 and the row moves to 2. A reply strip built later goes in at 0 and so
    // still ends up on top.
    bar->insertWidget(bar->indexOf(_middle->parentWidget()), _recStrip);
    return _recStrip;
}

QPushButton *ChatComposer::ensureVoiceButton() {
    if (_voiceButton) return _voiceButton;
    _voiceButton = new QPushButton(_middle);
    _voiceButton->setObjectName("ChatVoiceButton");
    _voiceButton->setFixedHeight(kVoiceButtonHeight);
    _voiceButton->setFocusPolicy(Qt::NoFocus);
    // One button both starts and ends a recording; _recording is read at the click, not when the
    // button is built.
    connect(_voiceButton, &QPushButton::clicked, this, [this] {
        if (_recording)
            kit::launch(_recEnd(), "recording end");
        else
            kit::launch(_recStart(), "recording start");
    });
    _middle->addWidget(_voiceButton);
    return _voiceButton;
}

QPushButton *ChatComposer::ensureSendButton() {
    if (_sendButton) return _sendButton;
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
    connect(_sendButton, &QPushButton::clicked, this, [this] { _send(); });
    auto *row = static_cast<QHBoxLayout *>(main->layout());
    // Takes the place just before the more toggle: after voice, middle and emoji that is index 3,
    // and the toggle moves to 4. refresh() shows only one of the two, so they appear to share a
    // spot.
    row->insertWidget(row->indexOf(_moreToggle), _sendButton, 0, Qt::AlignBottom);
    return _sendButton;
}

PanelGrid *ChatComposer::ensureAttachPanel() {
    if (_attachPanel) return _attachPanel;
    auto item = [this](const QString &label, IconKind kind,
                       std::function<kit::Task<>()> run) -> PanelGrid::Item {
        // The panel closes before the picker starts, so it is not left open behind it. The run
        // function is copied into the callback because the callback outlives this call.
        return {icon(kind, colors::brand), label, [this, run] {
                    _moreOpen = false;
                    refresh();
                    kit::launch(run(), "attachment");
                }};
    };
    _attachPanel =
        new PanelGrid({item(tl("相册"), IconKind::photo, [this] { return _pickImage(); }),
                       item(tl("文件"), IconKind::folder, [this] { return _pickFile(); }),
                       item(tl("位置"), IconKind::pin, [this] { return _pickLocation(); })},
                      this);
    _attachPanel->hide();
    // Under the composer row, over the emoji panel.
    auto *bar = static_cast<QVBoxLayout *>(layout());
    // With no strips the row is at 0 and the panel goes to 1; with both strips the row is at 2 and
    // the panel goes to 3. An open emoji panel is pushed further down.
    bar->insertWidget(bar->indexOf(_middle->parentWidget()) + 1, _attachPanel);
    return _attachPanel;
}

// --- Bringing the widgets up to the state
// ---------------------------------------------------------

void ChatComposer::refresh() {
    // Safe to repeat: it derives visibility from the state alone. The pattern "state or widget"
    // below builds a widget when its state first turns on, and afterwards keeps updating it so
    // that it can also be hidden.
    if (_replyTo) {
        const auto &im = ImService::I();
        // Counts as the user's own message only when both ids are known and equal; a missing id on
        // either side gives false.
        const bool mine = im.userID && _replyTo->sendID &&
                          QString::fromStdString(*_replyTo->sendID) == *im.userID;
        ensureReplyStrip()->setLine(replyLine(*_replyTo, mine, im.nickname, im.userID));
        _replyStrip->show();
    } else if (_replyStrip) {
        _replyStrip->hide();
    }
    if (_recording || _recStrip) {
        ensureRecStrip()->setVisible(_recording);
        _recStrip->setSeconds(_recSeconds);
    }
    refreshToggles();
    if (_hasText || _sendButton) ensureSendButton()->setVisible(_hasText);
    _moreToggle->setVisible(!_hasText);
    if (_moreOpen || _attachPanel) ensureAttachPanel()->setVisible(_moreOpen);
    refreshEmojiPanel();
}

void ChatComposer::refreshToggles() {
    // Icons and styles change only with their state: setting them again would re-polish and
    // lay out the bar on every rebuild of the screen.
    const auto same = [](QWidget *w, const char *key, int state) {
        // The state is stored plus one because an unset property reads as 0. So the first pass
        // with state 0 compares 0 with 1 and sets the icon, the next compares 1 with 1 and skips,
        // and a switch to state 1 stores 2.
        if (w->property(key).toInt() == state + 1) return true;
        w->setProperty(key, state + 1);
        return false;
    };
    if (!same(_voiceToggle, "composerState", _voiceMode)) {
        _voiceToggle->setIcon(
            icon(_voiceMode ? IconKind::keyboard : IconKind::mic, colors::textSecondary));
        setTip(_voiceToggle, _voiceMode ? tl("文字") : tl("语音"));
    }
    // Has to come before the switch below, which would otherwise hand the stack a null page on the
    // first change to voice mode.
    if (_voiceMode) ensureVoiceButton();
    _middle->setCurrentWidget(_voiceMode ? static_cast<QWidget *>(_voiceButton) : _field);
    if (_voiceButton && !same(_voiceButton, "composerState", _recording)) {
        _voiceButton->setText(_recording ? tl("点击发送") : tl("点击开始录音"));
        // The radius of 19 is half of kVoiceButtonHeight, which gives fully round ends; the two
        // numbers need to change together.
        _voiceButton->setStyleSheet(
            _recording ? QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                        "border-radius: 19px; }")
                             .arg(colors::brand.name())
                       : QStringLiteral("QPushButton { background: white; color: %1; border: 1px "
                                        "solid %2; border-radius: 19px; }")
                             .arg(colors::text.name(), colors::divider.name()));
    }
    if (!same(_emojiToggle, "composerState", _emojiOpen)) {
        _emojiToggle->setIcon(
            icon(_emojiOpen ? IconKind::keyboard : IconKind::smiley, colors::textSecondary));
        setTip(_emojiToggle, _emojiOpen ? tl("键盘") : tl("表情"));
    }
    if (!same(_moreToggle, "composerState", _moreOpen)) {
        _moreToggle->setIcon(
            icon(_moreOpen ? IconKind::cancel : IconKind::plusCircle, colors::textSecondary));
        setTip(_moreToggle, _moreOpen ? tl("收起") : tl("更多"));
    }
}

void ChatComposer::refreshEmojiPanel() {
    const bool stickers = RemoteFlags::I().on(QStringLiteral("stickers"));
    // Whether stickers are offered is fixed when the panel is built, so a changed flag calls for a
    // new panel. Closing also discards it, unlike the attachment panel, which is only hidden.
    if (_emojiPanel && (!_emojiOpen || _emojiPanelStickers != stickers)) {
        _emojiPanel->hide();
        // Deletion waits for the event loop, because a tap inside the panel can lead here through
        // a text change while the panel's own callback is still running.
        _emojiPanel->deleteLater();
        _emojiPanel = nullptr;
    }
    if (_emojiOpen && !_emojiPanel) {
        std::function<void(Sticker)> onSticker;
        if (stickers)
            onSticker = [this](Sticker s) { kit::launch(_previewSticker(s), "sticker preview"); };
        _emojiPanel = new EmojiPanel([this](QString e) { _insertEmoji(e); },
                                     [this] { _emojiBackspace(); }, onSticker, this);
        _emojiPanel->setObjectName("ChatEmojiPanel");
        _emojiPanelStickers = stickers;
        // Appended last, which keeps it below the row and the attachment panel.
        static_cast<QVBoxLayout *>(layout())->addWidget(_emojiPanel);
        _emojiPanel->show();
    }
}

// --- Toggles, taps and the reply
// -------------------------------------------------------------------

void ChatComposer::_toggleVoice() {
    _field->clearFocus();
    _voiceMode = !_voiceMode;
    _moreOpen = false;
    _emojiOpen = false;
    refresh();
    // Focus comes after refresh(), once the stack shows the field again instead of the voice
    // button.
    if (!_voiceMode) _field->setFocus();
}

void ChatComposer::_toggleEmoji() {
    if (_emojiOpen) {
        _emojiOpen = false;
        refresh();
        // Closing the panel brings back typing, but in voice mode the field is not on show and
        // gets no focus.
        if (!_voiceMode) _field->setFocus();
        return;
    }
    _field->clearFocus();
    _emojiOpen = true;
    _moreOpen = false;
    refresh();
}

void ChatComposer::_toggleMore() {
    // The field must lose focus here: a later tap in it then raises FocusIn, which is what closes
    // the attachment panel in eventFilter().
    _field->clearFocus();
    _moreOpen = !_moreOpen;
    _emojiOpen = false;
    refresh();
}

void ChatComposer::leave() {
    _field->clearFocus();
    // Without an open panel there is nothing to redraw, so refresh() is skipped.
    if (_emojiOpen || _moreOpen) {
        _emojiOpen = false;
        _moreOpen = false;
        refresh();
    }
}

void ChatComposer::startReply(const chatcore::Message &message) {
    _replyTo = message;
    refresh();
    _field->setFocus(Qt::OtherFocusReason);
}

bool ChatComposer::eventFilter(QObject *watched, QEvent *event) {
    // Only observes the event and passes it on, so the field still handles its focus as usual. The
    // emoji panel is left open, as it works together with the field.
    if (watched == _field && event->type() == QEvent::FocusIn && _moreOpen) {
        _moreOpen = false;
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

// --- Text and its draft
// ---------------------------------------------------------------------------

void ChatComposer::onTextChanged() {
    const QString text = _field->toPlainText();
    // Blank text does not count as sendable, yet the draft keeps it untrimmed: two spaces leave
    // _hasText false and are stored as two spaces.
    const bool has = !text.trimmed().isEmpty();
    // Refreshes only when the text turns from blank to not blank or back, not on every keystroke.
    if (has != _hasText) {
        _hasText = has;
        refresh();
    }
    if (_draftReady) Drafts::I().set(_draftKey, text);
}

void ChatComposer::restoreDraft() { kit::launch(_restoreDraft(), "draft restore"); }

kit::Task<> ChatComposer::_restoreDraft() {
    QPointer<ChatComposer> self(this);
    auto loaded = Drafts::I().ensureLoaded();
    co_await std::move(loaded);
    KIT_GUARD(self);
    const auto draft = Drafts::I().text(_draftKey);
    // Anything typed while the drafts were loading wins over the stored draft.
    if (draft && _field->toPlainText().isEmpty()) {
        _field->setPlainText(*draft);
        moveCaretToEnd(_field);
    }
    // Set last, so the change caused by setPlainText() above updates the send button without
    // writing the draft back to the store.
    _draftReady = true;
}

void ChatComposer::_send() {
    const QString text = _field->toPlainText().trimmed();
    if (text.isEmpty()) return;
    // Clearing runs onTextChanged(), which also empties the stored draft and hides the send
    // button.
    _field->clear();
    // The reply is taken out and reset in one step; the refresh after it then hides the reply
    // strip.
    const std::optional<chatcore::Message> replied = std::exchange(_replyTo, std::nullopt);
    refresh();
    // Emitted last, when the composer is already empty, so a receiver may call putBack() at once
    // without its text being cleared again.
    Q_EMIT textSubmitted(text, replied);
}

void ChatComposer::putBack(const QString &text, const std::optional<chatcore::Message> &reply) {
    const QString typed = _field->toPlainText();
    // Returned text goes before whatever was typed since: "abc" put back over a typed "de" gives
    // "abcde", with the caret at the end.
    _field->setPlainText(typed.isEmpty() ? text : text + typed);
    moveCaretToEnd(_field);
    _replyTo = reply;
    refresh();
}

// --- Paste and emoji
// ------------------------------------------------------------------------------

void ChatComposer::_pasteFromClipboard() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    try {
        QStringList files;
        QImage image;
        if (const QMimeData *data = clipboard->mimeData()) {
            // Local files come first, then an image, then plain text. Web addresses are not local
            // files, so a copied link falls through to the text.
            for (const QUrl &url : data->urls())
                if (url.isLocalFile()) files << url.toLocalFile();
            if (files.isEmpty() && data->hasImage())
                image = qvariant_cast<QImage>(data->imageData());
        }
        if (!files.isEmpty()) {
            Q_EMIT filesPasted(files);
            return;
        }
        if (!image.isNull()) {
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            // The name carries the time in microseconds to keep successive pastes in separate
            // files.
            const QString path =
                QDir(QDir::tempPath()).filePath(QStringLiteral("paste_%1.png").arg(micros));
            // A failed write is thrown to the handler below, which logs it and lets the paste go
            // on with the clipboard's text.
            if (!image.save(path, "PNG"))
                throw kit::StateError("cannot write " + path.toStdString());
            Q_EMIT filesPasted({path});
            return;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("paste check failed: ") + QString::fromUtf8(e.what());
    }
    const QString text = clipboard->text();
    if (!text.isEmpty()) _insertEmoji(text);
}

// Pasted text takes this path too, not just emoji from the panel.
void ChatComposer::_insertEmoji(const QString &text) { insertText(_field, text); }

// One visible emoji can span several QChars, a flag for instance four, so removing a single QChar
// would leave a broken remainder.
void ChatComposer::_emojiBackspace() { backspaceGrapheme(_field); }

} // namespace sarn
