#include "app/home/chats_tab.h"

#include "app/desktop/desktop_controller.h"
#include "app/home/conversation_delegate.h"
#include "app/home/conversation_model.h"
#include "app/ui/icons.h"
#include "app/home/tappable.h"
#include "app/home/uniform_list_view.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/session/im_service.h"
#include "app/stores/announcements.h"
#include "app/stores/drafts.h"
#include "app/stores/people.h"
#include "app/stores/remarks.h"
#include "app/text/time_format.h"
#include "app/ui/empty_state.h"
#include "app/ui/status_banner.h"
#include "app/ui/theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kTitleBarHeight = 56;
constexpr int kNoMatchTop = 60;
constexpr int kAnnouncementTile = 48;

QLabel *pill(QWidget *parent, const char *name) {
    auto *l = new kit::PlainLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(18);
    l->setFixedHeight(18);
    l->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 9px;"
                                    " padding: 0 5px; font-size: 11px; font-weight: 600;")
                         .arg(colors::error.name()));
    l->hide();
    return l;
}

void setPill(QLabel *pill, std::int64_t count) {
    pill->setVisible(count > 0);
    if (count > 0) pill->setText(badgeText(count));
}

} // namespace

ChatsTab::ChatsTab(QWidget *parent) : QWidget(parent) {
    setObjectName("ChatsTab");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kTitleBarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 8, 0);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("消息")), bar);
    title->setObjectName("ChatsTitle");
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    barRow->addWidget(title);
    _unread = pill(bar, "ChatsUnread");
    barRow->addWidget(_unread);
    barRow->addStretch(1);
    _plus = new QToolButton(bar);
    _plus->setObjectName("ChatsPlus");
    _plus->setIcon(icon(IconKind::add, colors::text));
    _plus->setIconSize(QSize(24, 24));
    _plus->setAutoRaise(true);
    _plus->setVisible(bool(screens().startCreateGroup) || bool(screens().promptStartChat));
    connect(_plus, &QToolButton::clicked, this, [this] { kit::launch(_plusMenu(), "plus menu"); });
    barRow->addWidget(_plus);
    col->addWidget(bar);

    _search = new QLineEdit(this);
    _search->setObjectName("ChatsSearch");
    _search->setPlaceholderText(tl(QStringLiteral("搜索 (Ctrl+K)")));
    _search->addAction(icon(IconKind::search, colors::textSecondary), QLineEdit::LeadingPosition);
    _search->setClearButtonEnabled(true);
    connect(_search, &QLineEdit::textChanged, this, &ChatsTab::setQuery);
    auto *searchBox = new QWidget(this);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 0, 12, 8);
    searchRow->addWidget(_search);
    col->addWidget(searchBox);

    _conn = new StatusBanner(QString(), false, this);
    _conn->setObjectName("ChatsConnBanner");
    _conn->hide();
    col->addWidget(_conn);

    _banner = new QFrame(this);
    _banner->setObjectName("ChatsAnnouncementBanner");
    _banner->setStyleSheet(QStringLiteral("#ChatsAnnouncementBanner { background: %1; }")
                               .arg(colors::warningStrip.name()));
    auto *bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(12, 4, 4, 4);
    auto *bannerTap = new Tappable(_banner);
    auto *tapRow = new QHBoxLayout(bannerTap);
    tapRow->setContentsMargins(0, 0, 0, 0);
    auto *horn = new kit::PlainLabel(bannerTap);
    horn->setPixmap(iconPixmap(IconKind::megaphone, 18, colors::warningIcon));
    tapRow->addWidget(horn);
    _bannerTitle = new kit::PlainLabel(bannerTap);
    _bannerTitle->setObjectName("ChatsAnnouncementBannerTitle");
    _bannerTitle->setStyleSheet(QStringLiteral("color: %1;").arg(colors::warningText.name()));
    tapRow->addWidget(_bannerTitle, 1);
    bannerRow->addWidget(bannerTap, 1);
    connect(bannerTap, &Tappable::tapped, this, [this] {
        if (!screens().announcementDetail) return;
        if (auto *nav = kit::Navigator::of(this))
            kit::launch(nav->push(screens().announcementDetail(QString::number(_bannerID))),
                        "announcement detail");
    });
    auto *close = new QToolButton(_banner);
    close->setObjectName("ChatsAnnouncementBannerClose");
    close->setIcon(icon(IconKind::close, colors::warningIcon));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this,
            [this] { Announcements::I().dismissBanner(_bannerID); });
    bannerRow->addWidget(close);
    _banner->hide();
    col->addWidget(_banner);

    _announcementRow = new Tappable(this);
    _announcementRow->setObjectName("ChatsAnnouncementRow");
    auto *annRow = new QHBoxLayout(_announcementRow);
    annRow->setContentsMargins(16, 12, 16, 12);
    auto *tile = new kit::PlainLabel(_announcementRow);
    tile->setFixedSize(kAnnouncementTile, kAnnouncementTile);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 13px;").arg(colors::brand.name()));
    tile->setPixmap(iconPixmap(IconKind::megaphone, 26, Qt::white));
    annRow->addWidget(tile);
    auto *annText = new QVBoxLayout();
    auto *annLine1 = new QHBoxLayout();
    _announcementTitle = new kit::PlainLabel(tl(QStringLiteral("公告")), _announcementRow);
    _announcementTitle->setObjectName("ChatsAnnouncementName");
    annLine1->addWidget(_announcementTitle, 1);
    _announcementTime = new kit::PlainLabel(_announcementRow);
    _announcementTime->setObjectName("ChatsAnnouncementTime");
    _announcementTime->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors::textSecondary.name()));
    annLine1->addWidget(_announcementTime);
    annText->addLayout(annLine1);
    auto *annLine2 = new QHBoxLayout();
    _announcementLine = new kit::PlainLabel(_announcementRow);
    _announcementLine->setObjectName("ChatsAnnouncementLine");
    _announcementLine->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(colors::textSecondary.name()));
    _announcementLine->setMinimumWidth(1);
    annLine2->addWidget(_announcementLine, 1);
    _announcementUnread = pill(_announcementRow, "ChatsAnnouncementUnread");
    annLine2->addWidget(_announcementUnread);
    annText->addLayout(annLine2);
    annRow->addLayout(annText, 1);
    _announcementRow->setStyleSheet(QStringLiteral("#ChatsAnnouncementRow { border-bottom: 1px "
                                                   "solid %1; }")
                                        .arg(colors::divider.name()));
    connect(static_cast<Tappable *>(_announcementRow), &Tappable::tapped, this,
            &ChatsTab::_openAnnouncements);
    _announcementRow->hide();
    col->addWidget(_announcementRow);

    _body = new QStackedWidget(this);
    _model = new ConversationModel(this);
    _delegate = new ConversationDelegate(_model, this);
    _list = new UniformListView(ConversationDelegate::kHeight, _body);
    _list->setObjectName("ChatsList");
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &i) { _open(i.row()); });
    connect(_list, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex i = _list->indexAt(pos);
        if (!i.isValid()) return;
        kit::launch(_contextMenu(i.row(), _list->viewport()->mapToGlobal(pos)), "row menu");
    });
    connect(_delegate, &ConversationDelegate::faceLoaded, _list->viewport(),
            qOverload<>(&QWidget::update));
    _body->addWidget(_list);

    std::function<void()> create;
    if (screens().startCreateGroup)
        create = [this] { kit::launch(screens().startCreateGroup(this), "create group"); };
    _empty = new EmptyState(icon(IconKind::chat, colors::brand), tl(QStringLiteral("还没有聊天")),
                            tl(QStringLiteral("到「通讯录」找同事发起聊天，或先建一个群")),
                            create ? tl(QStringLiteral("发起群聊")) : QString(), create);
    _empty->setObjectName("ChatsEmpty");
    _body->addWidget(_empty);

    _noMatch = new QWidget(_body);
    _noMatch->setObjectName("ChatsNoMatch");
    auto *noMatchCol = new QVBoxLayout(_noMatch);
    noMatchCol->setContentsMargins(0, kNoMatchTop, 0, 0);
    noMatchCol->addWidget(new EmptyState(icon(IconKind::searchOff, colors::brand),
                                         tl(QStringLiteral("没有找到相关会话")),
                                         tl(QStringLiteral("换个关键词试试")), {}, {}, true));
    noMatchCol->addStretch(1);
    _body->addWidget(_noMatch);
    col->addWidget(_body, 1);

    ImService::I().addListener([this] { rebuild(); }, this);
    for (kit::ChangeNotifier *n :
         std::initializer_list<kit::ChangeNotifier *>{&Remarks::I(), &People::I(), &Drafts::I()})
        n->addListener([this] { _model->touchAll(); }, this);
    Announcements::I().addListener([this] { rebuildAnnouncements(); }, this);
    rebuild();
    lookUpDesk();
}

bool ChatsTab::event(QEvent *event) {
    // The homes hand their tabs over when the window crosses the width of the wide shell.
    if (event->type() == QEvent::ParentChange) lookUpDesk();
    return QWidget::event(event);
}

void ChatsTab::lookUpDesk() {
    DesktopController *desk = DesktopScope::readOf(this);
    if (desk == _desk) return;
    if (_desk) _desk->removeListener(_deskListener);
    _deskListener = {};
    _desk = desk;
    _searchTick = desk ? desk->searchFocusTick : 0;
    if (desk) _deskListener = desk->addListener([this] { onDesk(); }, this);
    _delegate->context.selectedKey = desk ? desk->selectedKey() : QString();
    _list->viewport()->update();
}

void ChatsTab::onDesk() {
    if (!_desk) return;
    const QString key = _desk->selectedKey();
    if (key != _delegate->context.selectedKey) {
        _delegate->context.selectedKey = key;
        _list->viewport()->update();
    }
    if (_desk->searchFocusTick != _searchTick) {
        _searchTick = _desk->searchFocusTick;
        _search->setFocus(Qt::ShortcutFocusReason);
        _search->selectAll();
    }
}

void ChatsTab::setQuery(const QString &text) {
    const QString q = text.trimmed().toLower();
    if (q == _query) return;
    _query = q;
    rebuild();
}

void ChatsTab::syncList() {
    const auto &im = ImService::I();
    _delegate->context.myID = im.userID;
    const auto &changes = im.conversationChanges();
    const bool sameView = _syncedSource == &im && _syncedQuery == _query && _syncedMe == im.userID;
    const auto shows = [this, &im](const chatcore::ConversationInfo &c) {
        return matchesQuery(c, _query, im.userID);
    };
    if (sameView && changes.revision == _syncedRevision) {
        // The list is as the rows show it; something else of the session changed.
    } else if (sameView && changes.revision == _syncedRevision + 1) {
        _model->apply(im.conversations, changes, shows);
    } else {
        std::vector<const chatcore::ConversationInfo *> shown;
        shown.reserve(im.conversations.size());
        for (const auto &c : im.conversations)
            if (shows(c)) shown.push_back(&c);
        _model->sync(shown);
    }
    _syncedSource = &im;
    _syncedRevision = changes.revision;
    _syncedQuery = _query;
    _syncedMe = im.userID;
    if (im.conversations.empty())
        _body->setCurrentWidget(_empty);
    else if (_model->rowCount() == 0)
        _body->setCurrentWidget(_noMatch);
    else
        _body->setCurrentWidget(_list);
}

void ChatsTab::rebuild() {
    const auto &im = ImService::I();
    setPill(_unread, im.totalUnread());
    if (im.connState == ConnState::failed) {
        _conn->set(tl(QStringLiteral("网络不可用，消息暂时收不到，恢复后自动同步")), false);
        _conn->show();
    } else if (im.connState == ConnState::connecting && im.wasOnline) {
        _conn->set(tl(QStringLiteral("正在重新连接…")), true);
        _conn->show();
    } else {
        _conn->hide();
    }
    syncList();
    rebuildAnnouncements();
}

void ChatsTab::rebuildAnnouncements() {
    auto &store = Announcements::I();
    const auto banner = store.banner();
    _banner->setVisible(banner.has_value());
    if (banner) {
        _bannerID = banner->id;
        _bannerTitle->setText(banner->title);
    }
    const bool row = !store.items.empty() && _query.isEmpty();
    _announcementRow->setVisible(row);
    if (!row) return;
    const auto &first = store.items.front();
    const int unread = store.unread();
    // A style sheet is parsed and the widget polished again on every set, and this runs on
    // every change of the session.
    const int weight = unread >= 1 ? 700 : 500;
    if (weight != _announcementWeight) {
        _announcementWeight = weight;
        _announcementTitle->setStyleSheet(
            QStringLiteral("font-size: 15px; font-weight: %1;").arg(weight));
    }
    _announcementTime->setText(
        first.publishedAt > 0 ? formatConversationTime(first.publishedAt * 1000) : QString());
    _announcementLine->setText(first.title);
    setPill(_announcementUnread, unread);
}

void ChatsTab::_openAnnouncements() {
    if (!screens().announcements) return;
    if (auto *nav = kit::Navigator::of(this))
        kit::launch(nav->push(screens().announcements()), "announcements");
}

} // namespace sarn
