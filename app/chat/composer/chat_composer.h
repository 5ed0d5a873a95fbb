#pragma once

#include "app/desktop/desktop_location_page.h"
#include "app/ui/stickers.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/clock.h"
#include "kit/task.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace sarn {

class EmojiPanel;
class PanelGrid;
class RecordingStrip;
class ReplyStrip;
class VoiceRecorder;

// The conversation screen's composer: the text field with its draft, the message replied to, the
// voice mode and its recording, the emoji panel and the attachment panel. It sends nothing
// itself: what the user chose to send comes out of its signals, and the screen sends it.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    // `draftKey` names the conversation's draft ("u:<peer>" or "g:<group>").
    explicit ChatComposer(QString draftKey, QWidget *parent = nullptr);
    ~ChatComposer() override;

    // Puts the conversation's saved draft into an empty field once the drafts are loaded.
    void restoreDraft();
    // Keeps the draft and releases the recorder; the screen calls it as it closes.
    void dispose();
    // Brings the strips, toggles and panels up to the state (and to what they show of the
    // session: the own nickname, the sticker flag).
    void refresh();

    // The text field.
    QPlainTextEdit *field() const { return _field; }
    bool hasText() const { return _hasText; }
    // Whether the saved draft has been looked at; until then the field is not saved as one.
    bool draftReady() const { return _draftReady; }
    const std::optional<chatcore::Message> &replyTo() const { return _replyTo; }
    bool voiceMode() const { return _voiceMode; }
    bool emojiOpen() const { return _emojiOpen; }
    bool moreOpen() const { return _moreOpen; }
    bool recording() const { return _recording; }

    // Replies to `message` with the next text, and puts the focus in the field.
    void startReply(const chatcore::Message &message);
    // A tap elsewhere on the screen: the field loses the focus and the panels close.
    void leave();
    // A text send failed: the text (as sent) goes back in front of what was typed meanwhile, and
    // the reply with it.
    void putBack(const QString &text, const std::optional<chatcore::Message> &reply);
    // The microphone to record with (a fake one in tests).
    void setRecorder(std::unique_ptr<VoiceRecorder> recorder);

Q_SIGNALS:
    // Typed text to send, trimmed, with the message it replies to.
    void textSubmitted(const QString &text, const std::optional<chatcore::Message> &replyTo);
    // A finished recording.
    void voiceRecorded(const QString &path, int seconds);
    // A sticker confirmed in its preview.
    void stickerChosen(const sarn::Sticker &sticker);
    // Pictures and videos picked from the album (nine at most), to preview and send.
    void mediaPicked(const QStringList &paths);
    // One file picked.
    void filePicked(const QString &path);
    // A place picked on the location page.
    void locationPicked(const sarn::PickedLocation &place);
    // Files (or a pasted picture, saved to a file) pasted into the field.
    void filesPasted(const QStringList &paths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildRow();
    ReplyStrip *ensureReplyStrip();
    RecordingStrip *ensureRecStrip();
    QPushButton *ensureVoiceButton();
    QPushButton *ensureSendButton();
    PanelGrid *ensureAttachPanel();
    void refreshToggles();
    void refreshEmojiPanel();
    void onTextChanged();
    void snack(const QString &text);

    // The operations the buttons and keys run.
    void _toggleVoice();
    void _toggleEmoji();
    void _toggleMore();
    void _send();
    kit::Task<> _restoreDraft();
    void _pasteFromClipboard();
    void _insertEmoji(const QString &text);
    void _emojiBackspace();
    kit::Task<> _previewSticker(Sticker sticker);
    kit::Task<> _pickImage();
    kit::Task<> _pickFile();
    kit::Task<> _pickLocation();
    kit::Task<> _recStart();
    kit::Task<> _recEnd(bool cancel = false);

    const QString _draftKey;
    bool _disposed = false;
    bool _draftReady = false;
    bool _hasText = false;
    bool _moreOpen = false;
    bool _emojiOpen = false;
    bool _voiceMode = false;
    std::optional<chatcore::Message> _replyTo;
    std::unique_ptr<VoiceRecorder> _recorder;
    bool _recording = false;
    // The recorder is starting: a second tap on the voice button meanwhile is ignored.
    bool _recStarting = false;
    int _recSeconds = 0;
    kit::TimerPtr _recTimer;

    QPlainTextEdit *_field = nullptr;
    ReplyStrip *_replyStrip = nullptr;
    RecordingStrip *_recStrip = nullptr;
    QToolButton *_voiceToggle = nullptr;
    QStackedWidget *_middle = nullptr;
    QPushButton *_voiceButton = nullptr;
    QToolButton *_emojiToggle = nullptr;
    QPushButton *_sendButton = nullptr;
    QToolButton *_moreToggle = nullptr;
    PanelGrid *_attachPanel = nullptr;
    EmojiPanel *_emojiPanel = nullptr;
    // Whether the emoji panel was built with a sticker tab.
    bool _emojiPanelStickers = false;
};

} // namespace sarn
