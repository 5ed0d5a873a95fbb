/*
 * Builds the conversation screen and keeps its widgets in step with the held messages and the
 * services. The constructor creates the selection and reaction helpers, then the widgets, then
 * wires their signals; start-up then fetches the conversation id, the reaction seen time and the
 * first page of history, which goes behind live arrivals. State changes end in the rebuild
 * methods, which read the fields afresh instead of taking arguments. List work either runs at once
 * or is merged into one queued call, where a full rebuild takes precedence over inserting
 * arrivals. The shown list points into the message deque, so it has to be synced after the deque
 * changes and before rows are drawn from it.
 */
#include "app/chat/chat_page.h"

#include "app/chat/chat_list.h"
#include "app/chat/chat_reactions.h"
#include "app/chat/composer/chat_composer.h"
#include "app/chat/multi_select.h"
#include "app/desktop/desktop_controller.h"
#include "app/desktop/window_service.h"
#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "app/stores/people.h"
#include "app/stores/reaction_seen.h"
#include "app/stores/remarks.h"
#include "app/translation/ai_consent.h"
#include "app/ui/empty_state.h"
#include "app/ui/icons.h"
#include "app/ui/status_banner.h"
#include "app/ui/theme.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kTitleSize = 16;
constexpr int kCountSize = 12;

// Maps an empty id to an absent one, so the rest of the class can tell a group from a one-to-one
// chat by testing `groupID` alone.
std::optional<QString> present(std::optional<QString> id) {
    if (id && id->isEmpty()) return std::nullopt;
    return id;
}

QToolButton *iconButton(QWidget *parent, const QString &glyph, const QString &tip,
                        const QString &name) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(glyph);
    b->setToolTip(tip);
    // Icon-only: the tooltip is what a screen reader says.
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// The three stream callbacks capture the page as a plain pointer, so they have to be cancelled
// before the page is gone.
void ChatPage::Subscriptions::cancel() {
    incoming.cancel();
    revoked.cancel();
    readReceipts.cancel();
}

ChatPage::ChatPage(QString title_, std::optional<QString> userID_, std::optional<QString> groupID_,
                   std::optional<SharedContent> share_, QWidget *parent)
    : QWidget(parent), title(std::move(title_)), userID(present(std::move(userID_))),
      groupID(present(std::move(groupID_))), share(std::move(share_)) {
    setObjectName("ChatPage");
    setAcceptDrops(true);
    // The selection and reaction helpers come before buildUi, which places the reactions' bar in
    // the column. The composer is made inside buildUi, so its signals can be connected only
    // afterwards.
    _select = new MultiSelect([this](const Message &m) { return _forwardable(m); }, this);
    _reacts = new ChatReactions(*this);
    buildUi();
    connectComposer();
    connectSelection();
    connectReactions();

    // Start-up, in this order, none waited for.
    _consentListener = AiConsent::I().addListener([this] { _consentChanged(); }, this);
    _activeListener = WindowService::I().active.addListener([this] { _onWindowActive(); }, this);
    if (groupID) {
        _groupTickListener = ImService::I().groupsTick.addListener(
            [this] { kit::launch(_loadMemberCount(), "member count"); }, this);
    }
    kit::launch(_loadMemberCount(), "member count");
    kit::launch(People::I().refresh(), "people");
    kit::launch(_startUp(), "chat start-up");
    _composer->restoreDraft();
    auto &im = ImService::I();
    // A revoked message stays in `_messages`; only its id is recorded, and the rebuild lets its
    // row ask isRevoked again.
    _subscriptions.revoked = im.revoked().listen([this](const std::string &id) {
        _revoked.insert(id);
        rebuildList();
    });
    _subscriptions.readReceipts =
        im.readReceipts().listen([this](const std::vector<std::string> &ids) {
            _readIds.insert(ids.begin(), ids.end());
            rebuildList();
        });
    _subscriptions.incoming = im.incoming().listen([this](const Message &m) { onIncoming(m); });

    // The order of these three entries is fixed: dispose removes them by position, 0 from
    // ImService, 1 from Remarks and 2 from People.
    _rebuildListeners.push_back(im.addListener([this] { _onServicesChanged(); }, this));
    _rebuildListeners.push_back(Remarks::I().addListener([this] { _onServicesChanged(); }, this));
    _rebuildListeners.push_back(People::I().addListener([this] { _onServicesChanged(); }, this));
    rebuild();
}

ChatPage::~ChatPage() { dispose(); }

// Runs once, guarded by the flag. The flag is set first so that rebuilds and queued list work that
// still get called return early. From the destructor this happens before QWidget deletes the child
// widgets, so the composer can still be told to shut down.
void ChatPage::dispose() {
    if (_disposed) return;
    _disposed = true;
    _markReads.stop();
    AiConsent::I().removeListener(_consentListener);
    WindowService::I().active.removeListener(_activeListener);
    ImService::I().groupsTick.removeListener(_groupTickListener);
    ImService::I().removeListener(_rebuildListeners[0]);
    Remarks::I().removeListener(_rebuildListeners[1]);
    People::I().removeListener(_rebuildListeners[2]);
    _subscriptions.cancel();
    _reacts->markPendingSeen();
    _tapGate._clear();
    _highlightTimer.reset();
    _revealTimer.reset();
    _composer->dispose();
}

// --- Derived values ----------------------------------------------------------------------------

QString ChatPage::_title() const {
    // Until the group's name has been loaded, the title given to the constructor stands in for it.
    if (groupID) return _groupName.value_or(title);
    return Remarks::I().name(userID.value_or(QString()), title);
}

QString ChatPage::shownTitle() const { return _title(); }

// The prefix keeps a group and a peer with the same id apart: id "42" gives "g:42" for the group
// and "u:42" for the peer.
QString ChatPage::_draftKey() const {
    return groupID ? QStringLiteral("g:") + *groupID : QStringLiteral("u:") + userID.value_or("");
}

// A group chat matches on the group id alone. A one-to-one chat first turns away messages that
// carry a group id, since a peer may also write in a shared group, and then accepts the peer on
// either side: for peer "u2", both what u2 sent and what was sent to u2.
bool ChatPage::_inThis(const Message &m) const {
    if (groupID) return m.groupID && QString::fromStdString(*m.groupID) == *groupID;
    if (m.groupID && !m.groupID->empty()) return false;
    const std::string peer = userID.value_or(QString()).toStdString();
    return m.sendID == peer || m.recvID == peer;
}

bool ChatPage::_looking() const { return WindowService::I().active.value(); }

// False while no user is signed in and for a message without a sender.
bool ChatPage::mine(const Message &m) const {
    const auto &me = ImService::I().userID;
    return me && m.sendID && QString::fromStdString(*m.sendID) == *me;
}

// --- Start-up ----------------------------------------------------------------------------------

kit::Task<> ChatPage::_startUp() {
    // The page can be destroyed while this coroutine is suspended. The QPointer then turns null,
    // and the guard after each await checks it before any member is touched.
    QPointer<ChatPage> self(this);
    auto &im = ImService::I();
    if (!groupID && userID) {
        bool blocked = false;
        try {
            auto asked = im.isBlocked(*userID);
            blocked = co_await std::move(asked);
        } catch (...) {
            // The peer counts as not blocked, so the call buttons show.
        }
        KIT_GUARD(self);
        _blocked = blocked;
        // Only the call buttons depend on the blocked state here, so the app bar alone is
        // refreshed.
        rebuildAppBar();
    }
    QString conversationID;
    try {
        auto asked = im.conversationIdOf(groupID, userID);
        conversationID = co_await std::move(asked);
    } catch (...) {
        // Without a conversation id, start-up ends here and `_historyLoaded` stays false, so the
        // empty notice is not shown for a conversation that could not be read.
        co_return;
    }
    KIT_GUARD(self);
    _conversationID = conversationID;
    auto seen = ReactionSeen::I().seenAt(conversationID);
    const std::int64_t seenAt = co_await std::move(seen);
    KIT_GUARD(self);
    // The seen time is handed over before the rebuild, because rebuildList also refreshes the
    // reactions' bar.
    _reacts->setSeenAt(seenAt);
    rebuildList();
    std::vector<Message> page;
    try {
        auto read = im.history(conversationID);
        page = co_await std::move(read);
    } catch (...) {
        co_return;
    }
    KIT_GUARD(self);
    // Messages that arrived meanwhile stay in front. One that the page holds as well is kept
    // once: the live copy.
    std::set<std::string> held;
    // Collects the ids of live arrivals. Messages without a client id cannot be compared and are
    // left out, so their copies in the page are appended as they are.
    for (const auto &m : _messages)
        if (m.clientMsgID && !m.clientMsgID->empty()) held.insert(*m.clientMsgID);
    // The page is walked backwards to append newest first. With m4, m3 already held and a page of
    // m1, m2, m3, m3 is skipped and the result is m4, m3, m2, m1.
    for (auto it = page.rbegin(); it != page.rend(); ++it)
        if (!it->clientMsgID || it->clientMsgID->empty() || !held.count(*it->clientMsgID))
            _messages.push_back(*it);
    // Set before the rebuild, which shows the empty notice only once history is in.
    _historyLoaded = true;
    rebuildList();
    if (share) kit::launch(_sendShared(*share), "shared content");
    kit::launch(im.markRead(conversationID, groupID, userID), "mark read");
    // The page is moved away last; the loop above has already copied what the screen holds.
    kit::launch(_prefetchTranslations(std::move(page)), "translation prefetch");
}

// Runs at start and again on each group tick. A failed or empty answer leaves the earlier values
// in place, and a one-to-one chat returns at once.
kit::Task<> ChatPage::_loadMemberCount() {
    if (!groupID) co_return;
    QPointer<ChatPage> self(this);
    std::vector<chatcore::GroupInfo> infos;
    try {
        auto asked =
            chatcore::ChatCore::iMManager().groupManager.getGroupsInfo({groupID->toStdString()});
        infos = co_await std::move(asked);
    } catch (...) {
        co_return;
    }
    KIT_GUARD(self);
    if (infos.empty()) co_return;
    const auto &info = infos.front();
    // A missing count or name keeps the previous one, but a missing notice becomes an empty
    // string, so a notice that was withdrawn disappears from the strip.
    if (info.memberCount) _memberCount = *info.memberCount;
    if (info.groupName && !info.groupName->empty())
        _groupName = QString::fromStdString(*info.groupName);
    _groupNotice = QString::fromStdString(info.notification.value_or(std::string())).trimmed();
    rebuild();
}

// Installed on the list's viewport by buildUi. The press is observed, not consumed: the base
// result is returned, so the list still receives it.
bool ChatPage::eventFilter(QObject *watched, QEvent *event) {
    // A tap that no row handles leaves the composer and closes its panels.
    if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::MouseButtonPress)
        _composer->leave();
    return QWidget::eventFilter(watched, event);
}

void ChatPage::_consentChanged() { rebuild(); }

void ChatPage::_onWindowActive() {
    // The listener gets no value, so the window's state is read here: losing focus marks nothing.
    // Before start-up has found the conversation id there is nothing to mark either.
    if (_looking() && _conversationID) startMarkRead();
}

void ChatPage::startMarkRead() {
    // Marking reads the whole conversation: a burst of arrivals needs one more run after the
    // one in flight, not one each.
    if (_conversationID) kit::launch(_markReads.request(), "mark read");
}

// Dereferences the conversation id unchecked; startMarkRead tests it before requesting a run.
kit::Task<> ChatPage::_markReadOnce() {
    return ImService::I().markRead(*_conversationID, groupID, userID);
}

// --- Building the screen -----------------------------------------------------------------------

void ChatPage::buildUi() {
    // Only what the first frame shows is built here: the app bar, the list and the composer row.
    // Banners, bars, the empty notice and the drop overlay come when first needed; style sheets
    // are kept off this path (each one re-polishes its widget), fonts and colours are set directly.
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    _appBar = new QWidget(this);
    _appBar->setObjectName("ChatAppBar");
    _appBar->setFixedHeight(56);
    auto *bar = new QHBoxLayout(_appBar);
    bar->setContentsMargins(4, 0, 8, 0);
    _back = new QToolButton(_appBar);
    _back->setObjectName("ChatBack");
    _back->setIcon(icon(IconKind::back, colors::text));
    _back->setAccessibleName(tl("返回"));
    _back->setToolTip(tl("返回"));
    _back->setAutoRaise(true);
    connect(_back, &QToolButton::clicked, this, [this] {
        if (auto *nav = kit::Navigator::of(this)) nav->pop();
    });
    bar->addWidget(_back);
    _close = iconButton(_appBar, QStringLiteral("✕"), tl("关闭"), "ChatMultiClose");
    _close->hide();
    connect(_close, &QToolButton::clicked, this, [this] { _select->exit(); });
    bar->addWidget(_close);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(0);
    _titleLabel = new kit::PlainLabel(_appBar);
    _titleLabel->setObjectName("ChatTitle");
    QFont titleFont = _titleLabel->font();
    titleFont.setPixelSize(kTitleSize);
    titleFont.setWeight(QFont::DemiBold);
    _titleLabel->setFont(titleFont);
    // Matches the lower limit of 40 px that rebuildAppBar uses when it shortens the title.
    _titleLabel->setMinimumWidth(40);
    _countLabel = new kit::PlainLabel(_appBar);
    _countLabel->setObjectName("ChatMemberCount");
    QFont countFont = _countLabel->font();
    countFont.setPixelSize(kCountSize);
    _countLabel->setFont(countFont);
    QPalette countColour = _countLabel->palette();
    countColour.setColor(QPalette::WindowText, colors::textSecondary);
    _countLabel->setPalette(countColour);
    _countLabel->hide();
    titles->addStretch();
    titles->addWidget(_titleLabel);
    titles->addWidget(_countLabel);
    titles->addStretch();
    bar->addLayout(titles, 1);
    struct Action {
        // Painted when there is one, else the glyph.
        std::optional<IconKind> kind;
        const char *tip;
        const char *name;
        std::function<void()> run;
    };
    // The order matters: rebuildAppBar shows or hides these buttons by position, so an entry added
    // or moved here needs the same change in its `shown` list.
    const std::vector<Action> actions = {
        {IconKind::phone, "语音通话", "ChatVoiceCall", [] {}},
        {IconKind::videoCamera, "视频通话", "ChatVideoCall", [] {}},
        {IconKind::phone, "群语音通话", "ChatGroupVoiceCall",
         [this] { kit::launch(_startGroupCall(false), "group call"); }},
        {IconKind::videoCamera, "群视频通话", "ChatGroupVideoCall",
         [this] { kit::launch(_startGroupCall(true), "group call"); }},
        {std::nullopt, "更多", "ChatMore", [this] { _moreMenu(); }},
        {std::nullopt, "群信息", "ChatGroupInfo", [this] { _moreMenu(); }},
    };
    for (const auto &a : actions) {
        auto *b = iconButton(_appBar, a.kind ? QString() : QStringLiteral("⋯"),
                             tl(QString::fromUtf8(a.tip)), a.name);
        if (a.kind) {
            b->setIcon(icon(*a.kind, colors::text));
            b->setIconSize(QSize(20, 20));
        }
        connect(b, &QToolButton::clicked, this, a.run);
        bar->addWidget(b);
        _actions.push_back(b);
    }
    col->addWidget(_appBar);

    _listRegion = new QWidget(this);
    _listRegion->setObjectName("ChatListRegion");
    auto *region = new QVBoxLayout(_listRegion);
    region->setContentsMargins(0, 0, 0, 0);
    _list = new ChatList(*this, _listRegion);
    // The same object as `_list`, held through its base type.
    _scroll = _list;
    _list->viewport()->installEventFilter(this);
    region->addWidget(_list);
    col->addWidget(_listRegion, 1);

    col->addWidget(_reacts->bar());

    _composer = new ChatComposer(_draftKey(), this);
    col->addWidget(_composer);
}

// The cast holds because buildUi installs a QVBoxLayout as the page's own layout.
QVBoxLayout *ChatPage::column() const { return static_cast<QVBoxLayout *>(layout()); }

StatusBanner *ChatPage::ensureConnBanner() {
    if (_connBanner) return _connBanner;
    _connBanner = new StatusBanner(QString(), false, this);
    _connBanner->setObjectName("ChatConnBanner");
    _connBanner->hide();
    // Placed relative to the app bar, while the notice strip is placed relative to the list.
    // Whichever of the two is built first, the connection banner ends up above the notice: if the
    // strip already stands at index 1, the banner takes 1 and pushes it to 2.
    column()->insertWidget(column()->indexOf(_appBar) + 1, _connBanner);
    return _connBanner;
}

QPushButton *ChatPage::ensureNoticeStrip() {
    if (_noticeStrip) return _noticeStrip;
    _noticeStrip = new QPushButton(this);
    _noticeStrip->setObjectName("ChatGroupNotice");
    _noticeStrip->setFlat(true);
    _noticeStrip->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 14px;"));
    _noticeStrip->hide();
    connect(_noticeStrip, &QPushButton::clicked, this, [this] { showNoticeDialog(); });
    column()->insertWidget(column()->indexOf(_listRegion), _noticeStrip);
    return _noticeStrip;
}

QWidget *ChatPage::ensureEmpty() {
    if (_empty) return _empty;
    _empty = new EmptyState(icon(IconKind::chat, colors::brand), tl("还没有消息"), tl("打个招呼吧"),
                            {}, {}, false, _listRegion);
    _empty->setObjectName("ChatEmpty");
    _empty->hide();
    // Shares the list's region, so hiding the list and showing the notice swaps them in the same
    // space without moving the bars around them.
    _listRegion->layout()->addWidget(_empty);
    return _empty;
}

QWidget *ChatPage::emptyState() { return ensureEmpty(); }

QWidget *ChatPage::ensureLatestBar() {
    if (_latestBar) return _latestBar;
    auto *latest = new QPushButton(tl("回到最新消息"), this);
    latest->setObjectName("ChatBackToLatest");
    latest->setFixedHeight(kLatestBar);
    latest->setFlat(true);
    latest->hide();
    connect(latest, &QPushButton::clicked, this,
            [this] { kit::launch(_backToLatest(), "back to latest"); });
    _latestBar = latest;
    // Goes directly below the reactions' bar, while the multi-select bar is inserted directly
    // above the composer, so the two keep their order whichever is built first.
    column()->insertWidget(column()->indexOf(_reacts->bar()) + 1, _latestBar);
    return _latestBar;
}

QWidget *ChatPage::latestBar() { return ensureLatestBar(); }

QWidget *ChatPage::ensureMultiBar() {
    // The selection helper holds the bar and the page only places it. Returning early keeps an
    // existing bar from being inserted into the column a second time.
    if (QWidget *bar = _select->bar()) return bar;
    QWidget *bar = _select->ensureBar(this);
    column()->insertWidget(column()->indexOf(_composer), bar);
    return bar;
}

void ChatPage::connectSelection() {
    connect(_select, &MultiSelect::modeChanged, this, [this] { rebuild(); });
    // The set of shown messages is unchanged, so the list is reloaded for its check marks without
    // syncing `_shown`.
    connect(_select, &MultiSelect::selectionChanged, this, [this] {
        rebuildAppBar();
        rebuildBottom();
        _list->reload();
    });
    // The chosen messages are passed by value, so the running operation keeps its own list even if
    // the selection changes meanwhile.
    connect(_select, &MultiSelect::forwardRequested, this,
            [this] { kit::launch(_forward(_select->chosen(_shown, true)), "forward"); });
    connect(_select, &MultiSelect::deleteRequested, this,
            [this] { kit::launch(_deleteMsgs(_select->chosen(_shown, false)), "delete"); });
}

QWidget *ChatPage::multiBar() { return ensureMultiBar(); }

QWidget *ChatPage::ensureDropOverlay() {
    if (_dropOverlay) return _dropOverlay;
    // Not part of the column: it floats over the page, so dragEnterEvent and resizeEvent set its
    // geometry by hand.
    _dropOverlay = new QWidget(this);
    _dropOverlay->setObjectName("ChatDropOverlay");
    _dropOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    _dropOverlay->hide();
    QColor tint = colors::brand;
    tint.setAlphaF(0.10);
    // HexArgb keeps the alpha, which the default colour name would drop, leaving an opaque
    // overlay. The id selector confines the tint to the overlay, so it does not spread to the
    // card.
    _dropOverlay->setStyleSheet(
        QStringLiteral("#ChatDropOverlay { background: %1; }").arg(tint.name(QColor::HexArgb)));
    auto *center = new QVBoxLayout(_dropOverlay);
    auto *card = new kit::PlainLabel(tl("松开即可发送到此聊天"), _dropOverlay);
    card->setObjectName("ChatDropCard");
    card->setAlignment(Qt::AlignCenter);
    card->setStyleSheet(QStringLiteral("background: white; border: 1px solid %1; "
                                       "border-radius: 12px; padding: 18px 28px;")
                            .arg(colors::brand.name()));
    center->addWidget(card, 0, Qt::AlignCenter);
    return _dropOverlay;
}

QWidget *ChatPage::dropOverlay() { return ensureDropOverlay(); }

void ChatPage::rebuild() {
    if (_disposed) return;
    rebuildAppBar();
    rebuildBanners();
    rebuildList();
    rebuildBottom();
}

void ChatPage::rebuildAppBar() {
    const bool multi = _select->active();
    // The first page of the desktop shell's content pane has nowhere to go back to.
    _back->setVisible(!multi && !property(kPaneRootProperty).toBool());
    _close->setVisible(multi);
    const bool group = groupID.has_value();
    const bool peerCalls = !group && !_blocked;
    // One flag per entry of `_actions`, in the same order. An unblocked peer gets both peer calls
    // and ChatMore, a blocked peer ChatMore alone, and a group both group calls and ChatGroupInfo.
    // Multi-select mode hides them all.
    const std::vector<bool> shown = {peerCalls, peerCalls, group, group, !group, group};
    for (std::size_t i = 0; i < _actions.size(); ++i)
        _actions[i]->setVisible(!multi && shown[i]);
    const QString text =
        multi ? tl("已选择 {0} 条", {static_cast<std::int64_t>(_select->count())}) : _title();
    // The text is shortened for the label's present width, so resizeEvent has to call this again.
    // The uncut text stays available in the tooltip and the "fullText" property.
    const int room = std::max(40, _titleLabel->width());
    _titleLabel->setText(_titleLabel->fontMetrics().elidedText(text, Qt::ElideRight, room));
    kit::setPlainToolTip(_titleLabel, text);
    _titleLabel->setProperty("fullText", text);
    // Includes whether the count is known, which makes the dereference below valid.
    const bool count = !multi && group && _memberCount;
    _countLabel->setVisible(count);
    if (count) _countLabel->setText(tl("{0} 人", {*_memberCount}));
}

void ChatPage::rebuildBanners() {
    const auto &im = ImService::I();
    if (im.connState == ConnState::failed) {
        ensureConnBanner()->set(tl("网络不可用，消息暂时发不出去"), false);
        _connBanner->show();
    } else if (im.connState == ConnState::connecting && im.wasOnline) {
        ensureConnBanner()->set(tl("正在重新连接…"), true);
        _connBanner->show();
    } else if (_connBanner) {
        // A banner that was never needed is not built just to be hidden.
        _connBanner->hide();
    }
    const bool notice = groupID && !_groupNotice.isEmpty();
    if (notice)
        ensureNoticeStrip()->show();
    else if (_noticeStrip)
        _noticeStrip->hide();
    if (notice) {
        QString line = _groupNotice;
        // The pair goes first: otherwise "a\r\nb" would turn into two spaces between a and b
        // instead of one.
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        const QString full = tl("群公告") + QStringLiteral(": ") + line;
        // 28 is the strip's left and right padding of 14 px each, so a page 400 px wide leaves 372
        // px for text. The lower limit covers a page that is still very narrow.
        const int room = std::max(80, width() - 28);
        _noticeStrip->setText(_noticeStrip->fontMetrics().elidedText(full, Qt::ElideRight, room));
        _noticeStrip->setProperty("fullText", full);
    }
}

void ChatPage::scheduleListRebuild() {
    // The shown list views `_messages`, which has just changed: it is refilled now, and only the
    // widgets wait for the turn to end.
    _syncShown();
    _listDirty = true;
    queueListWork();
}

// Merges the requests of one event loop turn into a single queued call; callers only set their
// flags. The page is the call's context object, so Qt drops the call if the page is destroyed
// first.
void ChatPage::queueListWork() {
    if (_listQueued) return;
    _listQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a request made while it runs queues a new call instead
            // of being lost.
            _listQueued = false;
            if (_disposed) return;
            // A full rebuild reads all messages and reloads all rows, so it also covers waiting
            // arrivals and rebinds.
            if (_listDirty)
                rebuildList();
            else
                applyListArrivals();
        },
        Qt::QueuedConnection);
}

// The cheap path for arrivals and service changes: it adds rows at the newest end and leaves the
// others standing. If three messages arrive and one is a reaction, two rows are inserted, and the
// reaction can turn on `rebind` so that the row it belongs to is bound again.
void ChatPage::applyListArrivals() {
    bool rebind = std::exchange(_rebindRows, false);
    const std::size_t arrived = _arrivedMessages;
    if (arrived == 0 && !rebind) return;
    const int rows = arrived ? _syncShownNewest(arrived, rebind) : 0;
    const bool empty = _shown.empty() && _historyLoaded;
    if (empty || _empty) ensureEmpty()->setVisible(empty);
    _list->setVisible(!empty);
    // A negative result means that `_shown` was refilled from scratch, so row positions can no
    // longer be carried over and the list is reloaded.
    if (rows < 0) {
        _list->reload();
    } else {
        _list->insertAtStart(rows);
        if (rebind) _list->rebindBuilt();
    }
    _reacts->refreshBar();
}

void ChatPage::rebuildList() {
    // Both requests are answered by the reload below, so they are cleared first; a queued call
    // that still follows then does not repeat the work.
    _listDirty = false;
    _rebindRows = false;
    if (_disposed) return;
    _syncShown();
    // Judged by the shown messages: a conversation that holds nothing but hidden reaction messages
    // counts as empty. Before history is in, the list stays visible and blank.
    const bool empty = _shown.empty() && _historyLoaded;
    if (empty || _empty) ensureEmpty()->setVisible(empty);
    _list->setVisible(!empty);
    _list->reload();
    _reacts->refreshBar();
}

void ChatPage::_onServicesChanged() {
    if (_disposed) return;
    rebuildAppBar();
    rebuildBanners();
    rebuildBottom();
    // Names, faces and marks may have changed; which messages are shown has not.
    _rebindRows = true;
    queueListWork();
}

void ChatPage::rebuildBottom() {
    if (_awayFromLatest || _latestBar) ensureLatestBar()->setVisible(_awayFromLatest);
    // A bar that exists is refreshed outside multi-select mode too, so that it follows the mode
    // when it ends.
    if (_select->active() || _select->bar()) {
        ensureMultiBar();
        _select->refreshBar();
    }
    _composer->setVisible(!_select->active());
    _composer->refresh();
}

void ChatPage::showNoticeDialog() {
    auto *dialog = new QDialog(this);
    dialog->setObjectName("ChatNoticeDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tl("群公告"));
    auto *col = new QVBoxLayout(dialog);
    auto *heading = new kit::PlainLabel(tl("群公告"), dialog);
    heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    col->addWidget(heading);
    auto *text = new QTextBrowser(dialog);
    text->setObjectName("ChatNoticeText");
    // Set as plain text, so markup in a notice appears literally. The dialog takes the notice as
    // it is now; a later change does not reach an open dialog.
    text->setPlainText(_groupNotice);
    col->addWidget(text, 1);
    auto *close = new QPushButton(tl("关闭"), dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    col->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(420, 360);
    // Returns at once instead of blocking; the dialog deletes itself on close, and each click on
    // the strip makes a new one.
    dialog->open();
}

void ChatPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (_dropOverlay) {
        // QRect::bottom() is the last row inside the rectangle: for a 56 px bar at the top it is
        // 55, so the overlay starts at 56, the same place dragEnterEvent uses.
        const int top = _appBar->geometry().bottom() + 1;
        _dropOverlay->setGeometry(0, top, width(), height() - top);
    }
    // The title and the notice are shortened to the available width, which has just changed.
    rebuildAppBar();
    rebuildBanners();
}

// --- Drop target -------------------------------------------------------------------------------

void ChatPage::dragEnterEvent(QDragEnterEvent *event) {
    // The event is left unaccepted when it carries no URLs, so Qt sends this page no drop for that
    // drag.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    _dragOver = true;
    ensureDropOverlay();
    _dropOverlay->setGeometry(0, _appBar->height(), width(), height() - _appBar->height());
    // Parts built after the overlay would otherwise be stacked above it.
    _dropOverlay->raise();
    _dropOverlay->show();
}

void ChatPage::dragLeaveEvent(QDragLeaveEvent *event) {
    QWidget::dragLeaveEvent(event);
    _dragOver = false;
    if (_dropOverlay) _dropOverlay->hide();
}

void ChatPage::dropEvent(QDropEvent *event) {
    // Qt sends no leave event after a drop, so the drag state and the overlay are reset here as
    // well.
    _dragOver = false;
    if (_dropOverlay) _dropOverlay->hide();
    QStringList paths;
    // Links that are not local files are left out: a drop of one file and one web link sends on
    // the file's path alone.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    kit::launch(sendPaths(std::move(paths)), "dropped files");
}

} // namespace sarn
