#pragma once

#include "app/chat/chat_row_host.h"
#include "app/chat/rows/double_tap_gate.h"
#include "app/chat/rows/text_bubble.h"
#include "app/desktop/desktop_location_page.h"
#include "app/media/share_in.h"
#include "app/ui/stickers.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/change_notifier.h"
#include "kit/clock.h"
#include "kit/stream.h"
#include "kit/merged_runs.h"
#include "kit/task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kit {
class VirtualList;
struct MenuEntry;
} // namespace kit

namespace sarn {

class ChatComposer;
class ChatList;
class ChatReactions;
class EmptyState;
class MultiSelect;
class StatusBanner;

// The conversation screen: a one-to-one chat with `userID` or a group chat with `groupID`. It
// holds the conversation's messages and what is known of them (revokes, reads, translations,
// retries), shows them in its list and keeps its parts: the composer (what to send), the
// multi-select mode and the reactions. The list shows the newest page of history plus what
// arrives while the screen is open; older history is reached only by jumping to a message.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    using Message = chatcore::Message;
    using SendAction = sarn::SendAction;

    static constexpr int kLatestBar = 40;         // px, the "back to latest" bar
    static constexpr int kPrefetchMax = 15;       // messages per prefetch
    static constexpr int kPrefetchGroup = 3;      // side-server reads at a time
    static constexpr int kRevealAttempts = 5;     // estimated jumps before giving up
    static constexpr int kRevealRowEstimate = 80; // px per row for those jumps
    static constexpr int kRevealMs = 200;
    static constexpr std::int64_t kHighlightMs = 2000;
    static constexpr std::int64_t kTapWindowMs = 280;

    // An empty id counts as absent.
    ChatPage(QString title, std::optional<QString> userID, std::optional<QString> groupID,
             std::optional<SharedContent> share = std::nullopt, QWidget *parent = nullptr);
    ~ChatPage() override;

    const QString title;
    const std::optional<QString> userID;
    const std::optional<QString> groupID;
    const std::optional<SharedContent> share;

    // --- The screen's parts ---------------------------------------------------------------------
    // The parts that the first frame does not show are built when first needed; these accessors
    // build them (hidden) when they are not yet.
    ChatList *list() const { return _list; }
    ChatComposer *composer() const { return _composer; }
    MultiSelect &selection() { return *_select; }
    const MultiSelect &selection() const { return *_select; }
    ChatReactions &reactions() { return *_reacts; }
    const ChatReactions &reactions() const { return *_reacts; }
    // What the message rows read and call.
    ChatPageRows &rows() { return _rows; }
    QWidget *emptyState();
    QWidget *latestBar();
    QWidget *multiBar();
    QWidget *dropOverlay();
    // The connection banner, or nullptr while it has never been needed.
    StatusBanner *connBanner() const { return _connBanner; }

    // --- The conversation, as the parts and the rows read it -------------------------------------
    // The held messages, newest first.
    const std::deque<Message> &messages() const { return _messages; }
    // The held messages without the reaction messages: what the list shows, newest first.
    const ShownMessages &shown() const { return _shown; }
    const std::optional<QString> &conversationID() const { return _conversationID; }
    // The first page of history is in.
    bool historyLoaded() const { return _historyLoaded; }
    // An older stretch of history is shown (after a jump), not the latest messages.
    bool awayFromLatest() const { return _awayFromLatest; }
    // The peer is on the signed-in user's blacklist.
    bool blocked() const { return _blocked; }
    // The group's notice, trimmed; empty without one.
    const QString &groupNotice() const { return _groupNotice; }
    // The client id of the message highlighted after a jump, for 2 s.
    const std::optional<std::string> &highlightId() const { return _highlightId; }
    // The client id of the message whose context menu is open.
    const std::optional<std::string> &menuMessageId() const { return _menuMsgId; }
    // Files are dragged over the screen.
    bool dragOver() const { return _dragOver; }
    // Whether a message with this client id is held; never for an absent or empty id.
    bool holds(const std::optional<std::string> &clientMsgID) const;
    // Whether the message with this client id was revoked while the screen is open.
    bool isRevoked(const std::optional<std::string> &clientMsgID) const {
        return _revoked.count(clientMsgID.value_or(std::string())) > 0;
    }
    // Whether the message was sent by the signed-in user.
    bool mine(const Message &message) const;
    // The title the app bar shows: the group's name or the peer's remark, else `title`.
    QString shownTitle() const;

    // --- What the parts and the rows ask of the screen -------------------------------------------
    // A client id for a new placeholder: "pending_<n>", unique on this screen.
    std::string nextPendingId();
    // A list item has been bound to a shown message; `highlighted` when it is the highlighted
    // one, which the reveal after a jump waits for.
    void rowBound(QWidget *item, bool highlighted);
    // The context menu's entries for a message, in menu order (keys "copy", "reply", ...).
    std::vector<kit::MenuEntry> menuEntries(const Message &message) const;
    // Runs a context-menu entry on a message.
    void runMenuAction(const std::string &key, const Message &message);
    // A placeholder standing in the list while a message of `contentType` is sent: text (101,
    // `name` is the text), picture (102) and video (104) from `path`, file (105).
    Message makePlaceholder(std::int64_t contentType, QString name = {}, QString path = {},
                            std::int64_t size = 0);
    // Puts a placeholder in front of the list (unless `alreadyInserted`) and runs its send
    // action: the sent message takes its place, or it stays marked failed with its retry.
    kit::Task<> sendWithPlaceholder(Message placeholder, SendAction action,
                                    bool alreadyInserted = false);
    // Files dropped, pasted or shared in: pictures and videos go through the media preview,
    // other files after a confirmation, nine of each at most.
    kit::Task<> sendPaths(QStringList paths);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ChatPageRows;

    // --- State -------------------------------------------------------------------------------
    // Newest first. A deque: arrivals go in front without moving what is held, and the shown
    // list points into it.
    std::deque<Message> _messages;
    // By server message id.
    std::map<std::string, QString> _translations;
    std::set<std::string> _revoked;
    std::set<std::string> _readIds;
    bool _blocked = false;
    struct Subscriptions {
        kit::Stream<Message>::Subscription incoming;
        kit::Stream<std::string>::Subscription revoked;
        kit::Stream<std::vector<std::string>>::Subscription readReceipts;
        void cancel();
    } _subscriptions;
    std::optional<QString> _conversationID;
    kit::VirtualList *_scroll = nullptr;
    // The tinted container of the highlighted row while it is built.
    QPointer<QWidget> _highlightKey;
    std::optional<std::string> _highlightId;
    std::optional<std::int64_t> _memberCount;
    QString _groupNotice;
    std::optional<std::string> _menuMsgId;
    bool _awayFromLatest = false;
    std::optional<QString> _groupName;
    DoubleTapGate _tapGate{kTapWindowMs};
    kit::ValueNotifier<std::optional<QString>> _hoverId;
    // `_messages` without the hidden reaction messages; refilled by `_syncShown` after every
    // change of `_messages`.
    ShownMessages _shown;
    // The client ids of `_messages`, as views of the held messages' own strings: kept with
    // `_shown`, so `holds` needs no walk over what is held.
    std::unordered_set<std::string_view> _heldIds;
    int _pendingSeq = 0;
    bool _dragOver = false;
    bool _historyLoaded = false;
    // The send action of each placeholder, by its client id; an entry goes with its placeholder.
    std::map<std::string, SendAction> _retryActions;
    // By server message id: 1 busy, 2 failed, 3 cannot be translated.
    std::map<std::string, int> _transState;

    // --- Operations --------------------------------------------------------------------------
    QString _title() const;
    QString _draftKey() const;
    bool _inThis(const Message &message) const;
    bool _looking() const;
    void _syncShown();
    // The same after only `added` new messages went in front of `_messages`: the index, the
    // shown list and the ids take the new ones in without walking what was there. Falls back to
    // `_syncShown` when `_messages` changed otherwise, and returns -1 then; else how many of the
    // new messages are shown. `rowsChange` is set when rows already shown may look different (a
    // reaction chip, a read mark).
    int _syncShownNewest(std::size_t added, bool &rowsChange);
    kit::Task<> _gotoMessage(Message anchor);
    void _revealAnchor(int index, int attempt = 0);
    // Highlights a message of the list and scrolls to it; one not in the list is jumped to.
    void _showMessage(const Message &target);
    kit::Task<> _backToLatest();
    kit::Task<> _prefetchTranslations(std::vector<Message> messages);
    // Sets the status of the held message with this client id (1 sending, 3 failed).
    void _setStatus(const std::string &clientMsgID, std::int64_t status);
    // Removes a message from the screen (the failed menu's delete).
    void _removeMessage(const std::string &clientMsgID);

    // The message actions.
    bool _forwardable(const Message &message) const;
    kit::Task<> _forward(std::vector<Message> messages);
    kit::Task<> _deleteMsgs(std::vector<Message> messages);
    void _moreMenu();
    // Opens the conversation's info screen and acts on what it gives back.
    kit::Task<> _openInfo();
    kit::Task<> _toggleBlock();
    kit::Task<> _report(QString userID);
    kit::Task<> _startGroupCall(bool video);
    void _onLongPress(const Message &message, QPoint globalPos);
    kit::Task<> _revoke(Message message);
    void _translate(const Message &message);
    void _joinGroupCall();

    // Sending what the composer gives.
    // The conversation as the IM sends take it: group id, push title of a group, peer id.
    struct SendTarget {
        std::optional<QString> groupID;
        std::optional<QString> groupName;
        std::optional<QString> userID;
    };
    SendTarget _sendTarget() const;
    kit::Task<> _sendText(QString text, std::optional<Message> replyTo);
    kit::Task<> _sendVoice(QString path, int seconds);
    // Puts a message that has just been sent at the front of the list (or in place of a copy
    // already there); nothing while an older stretch is shown.
    void _landSent(const Message &sent);
    kit::Task<> _sendSticker(Sticker sticker);
    kit::Task<> _sendPickedFile(QString path);
    kit::Task<> _sendLocation(PickedLocation place);
    kit::Task<> _sendMedia(SendAction action);
    kit::Task<> _sendShared(SharedContent content);
    kit::Task<> _previewAndSend(QStringList paths);
    // Shows a message on the screen's snack bar (4 s) while the screen is shown.
    void _snack(const QString &text);

    // Brings every child up to the state.
    void rebuild();
    // The list region only: the shown list, the empty notice and the rows.
    void rebuildList();
    // The same once the current turn of the event loop is over: a burst of arrivals costs one.
    void scheduleListRebuild();

    void buildUi();
    void connectComposer();
    void connectSelection();
    void connectReactions();
    // The column of the screen's parts, top to bottom.
    QVBoxLayout *column() const;
    // Builders of the parts that start hidden, each run once, on first need.
    StatusBanner *ensureConnBanner();
    QPushButton *ensureNoticeStrip();
    QWidget *ensureEmpty();
    QWidget *ensureLatestBar();
    QWidget *ensureMultiBar();
    QWidget *ensureDropOverlay();
    void rebuildAppBar();
    void rebuildBanners();
    void rebuildBottom();
    void onIncoming(const Message &message);
    void _onWindowActive();
    void _consentChanged();
    void startMarkRead();
    kit::Task<> _markReadOnce();
    // One read marking at a time: a request while one runs makes one more run after it.
    // Rebuilds what depends on the services' state; the list only binds its rows again, later.
    void _onServicesChanged();
    void queueListWork();
    void applyListArrivals();
    kit::Task<> _startUp();
    kit::Task<> _loadMemberCount();
    void showNoticeDialog();
    void dispose();

    // App bar.
    QWidget *_appBar = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_close = nullptr;
    QLabel *_titleLabel = nullptr;
    QLabel *_countLabel = nullptr;
    std::vector<QToolButton *> _actions;
    // Body.
    StatusBanner *_connBanner = nullptr;
    QWidget *_groupCallBanner = nullptr;
    QPushButton *_noticeStrip = nullptr;
    QWidget *_listRegion = nullptr;
    ChatList *_list = nullptr;
    QWidget *_empty = nullptr;
    QWidget *_latestBar = nullptr;
    ChatComposer *_composer = nullptr;
    ChatReactions *_reacts = nullptr;
    MultiSelect *_select = nullptr;
    QWidget *_dropOverlay = nullptr;

    QMetaObject::Connection _consentListener;
    QMetaObject::Connection _activeListener;
    QMetaObject::Connection _groupTickListener;
    std::vector<QMetaObject::Connection> _rebuildListeners;
    kit::TimerPtr _highlightTimer;
    kit::TimerPtr _revealTimer;
    ChatPageRows _rows{*this};
    bool _disposed = false;
    bool _listDirty = false;
    // List work queued for the end of the turn: messages that arrived in front of `_messages`
    // and are not in the shown list yet, rows to bind again.
    bool _listQueued = false;
    std::size_t _arrivedMessages = 0;
    bool _rebindRows = false;
    kit::MergedRuns _markReads{[this] { return _markReadOnce(); }};
    // What the last sync of `_shown` saw: the newest held message and how many were held.
    const Message *_syncedFront = nullptr;
    std::size_t _syncedCount = 0;
};

} // namespace sarn
