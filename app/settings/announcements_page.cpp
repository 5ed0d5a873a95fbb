/*
 * Shows the store's announcements as a scrolling list, or an empty-state view when there are none.
 * The store is the only source of the rows: the page listens to it and builds the whole list again
 * on each notification. Opening the page and pulling the list both start a refresh of the store,
 * and the rows follow through that listener. A tap on a row pushes a detail page built from the
 * row's own copy of the announcement.
 */
#include "app/settings/announcements_page.h"

#include "app/desktop/chat_pane.h"
#include "app/l10n/l10n.h"
#include "app/settings/announcement_detail_page.h"
#include "app/settings/announcement_text.h"
#include "app/settings/elided_text.h"
#include "app/settings/settings_parts.h"
#include "app/ui/app_bar.h"
#include "app/ui/empty_state.h"
#include "app/ui/pull_refresh.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/ui/icons.h"
#include "app/ui/page_frame.h"
#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace sarn {

namespace {

// Written as alpha, red, green, blue; name() leaves the alpha out, so the style sheet receives
// "#ffb020".
const QColor kAmber{0xFFFFB020u};
const QColor kUnreadDot{0xFFE53935u};
constexpr int kDot = 8;

} // namespace

// Builds both views once and stacks them in one holder; later only rebuild() chooses which is in
// front. The pull indicator sits above the holder, outside the scroll area, so it does not scroll
// with the rows.
AnnouncementsPage::AnnouncementsPage(QWidget *parent) : QWidget(parent) {
    paintPage(this, QStringLiteral("AnnouncementsPage"), colors::pageBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(tl(QStringLiteral("公告")), true, this));
    auto *pullIndicator = new Spinner(22, colors::brand, this);
    pullIndicator->setObjectName(QStringLiteral("AnnouncementsPullIndicator"));
    outer->addWidget(pullIndicator, 0, Qt::AlignHCenter);
    auto *holder = new QWidget(this);
    _views = new QStackedLayout(holder);
    outer->addWidget(holder, 1);

    QIcon megaphone(
        iconPixmap(IconKind::megaphone, EmptyState::kIcon, colors::brand, devicePixelRatioF()));
    _empty =
        new EmptyState(megaphone, tl(QStringLiteral("还没有公告")),
                       tl(QStringLiteral("管理员发布的公告会显示在这里")), {}, {}, false, holder);
    _empty->setObjectName(QStringLiteral("AnnouncementsEmpty"));
    _views->addWidget(_empty);
    _scroll = new QScrollArea(holder);
    _scroll->setObjectName(QStringLiteral("AnnouncementsList"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _pull = new PullRefresh(
        _scroll, pullIndicator, [] { return Announcements::I().refresh(); }, this);
    // Asked of the store at the time of a pull, not fixed here, so pulling becomes possible as
    // soon as the first announcement has arrived.
    _pull->canPull = [] { return !Announcements::I().items.empty(); };
    _views->addWidget(_scroll);

    // The listener is added before the refresh starts, so the refresh can report to it. The
    // rebuild() in between shows what the store already holds without waiting for the network.
    Announcements::I().addListener([this] { rebuild(); }, this);
    rebuild();
    kit::launch(Announcements::I().refresh(), "announcements refresh");
}

// Builds one row: unread dot, tag, title and time on the first line, the body below. The look is
// fixed when the row is built; a change such as unread to read shows up when rebuild() replaces
// the row.
QWidget *AnnouncementsPage::row(const Announcement &a, QWidget *parent) {
    auto *r = new TapRow(parent);
    r->setObjectName(QStringLiteral("AnnouncementRow"));
    r->setProperty("announcementId", QVariant::fromValue<qlonglong>(a.id));
    r->setStyleSheet(QStringLiteral("#AnnouncementRow { background: white; }"));
    auto *col = new QVBoxLayout(r);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(4);
    auto *first = new QHBoxLayout();
    first->setSpacing(8);
    if (!a.read) {
        auto *dot = new kit::PlainLabel(r);
        dot->setObjectName(QStringLiteral("AnnouncementDot"));
        dot->setFixedSize(kDot, kDot);
        // A radius of half the side, 4 of 8 pixels, makes the square a circle.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                               .arg(kUnreadDot.name())
                               .arg(kDot / 2));
        first->addWidget(dot, 0, Qt::AlignVCenter);
    }
    if (a.important) {
        auto *tag = new kit::PlainLabel(tl(QStringLiteral("重要")), r);
        tag->setObjectName(QStringLiteral("AnnouncementTag"));
        tag->setStyleSheet(QStringLiteral("background: %1; color: white; font-size: 11px; "
                                          "padding: 1px 6px; border-radius: 4px;")
                               .arg(kAmber.name()));
        first->addWidget(tag, 0, Qt::AlignVCenter);
    }
    auto *title = new ElidedText(a.title, 1, r);
    title->setObjectName(QStringLiteral("AnnouncementTitle"));
    QFont tf = title->font();
    tf.setPixelSize(15);
    // Unread titles are heavier, so the dot is not the only sign of the state.
    tf.setWeight(a.read ? QFont::Normal : QFont::Medium);
    title->setFont(tf);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, colors::text);
    title->setPalette(tp);
    // The title takes the width left over by the dot, the tag and the time, which keeps the time
    // at the right edge; a title too long for that is elided.
    first->addWidget(title, 1);
    auto *when = new kit::PlainLabel(_when(a.publishedAt), r);
    when->setObjectName(QStringLiteral("AnnouncementTime"));
    when->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors::textSecondary.name()));
    first->addWidget(when);
    col->addLayout(first);
    if (!a.body.isEmpty()) {
        QString flat = a.body;
        // Line breaks become spaces, so that short lines or blank ones do not use up the two lines
        // of the preview.
        flat.replace(QChar('\n'), QChar(' '));
        auto *body = new ElidedText(flat, 2, r);
        body->setObjectName(QStringLiteral("AnnouncementBody"));
        QFont bf = body->font();
        bf.setPixelSize(13);
        body->setFont(bf);
        QPalette bp = body->palette();
        bp.setColor(QPalette::WindowText, colors::textSecondary);
        body->setPalette(bp);
        col->addWidget(body);
    }
    // The announcement is captured by value, since `a` refers to an item of the store and the
    // handler runs long after this call. It is copied again into the function that creates the
    // page.
    connect(r, &TapRow::tapped, this, [this, a] {
        kit::launch(
            pushPane(this, [a] { return static_cast<QWidget *>(new AnnouncementDetailPage(a)); }),
            "announcement detail");
    });
    return r;
}

// Replaces all rows instead of updating single ones. With no items it only brings the empty view
// to the front; the former rows stay in the hidden scroll area until the next list takes their
// place.
void AnnouncementsPage::rebuild() {
    const auto &items = Announcements::I().items;
    if (items.empty()) {
        _views->setCurrentWidget(_empty);
        return;
    }
    auto *list = new QWidget(_scroll);
    list->setObjectName(QStringLiteral("AnnouncementsRows"));
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Dividers go between rows only: three items get two, and a single item gets none.
        if (i > 0) _rows->addWidget(rowDivider(list));
        _rows->addWidget(row(items[i], list));
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // page.
    _rows->addStretch(1);
    // Read before the swap, because setWidget puts the scroll bar back to 0.
    const int at = _scroll->verticalScrollBar()->value();
    // The old list goes with setWidget; the scroll position survives the swap.
    _scroll->setWidget(list);
    _scroll->verticalScrollBar()->setValue(at);
    _views->setCurrentWidget(_scroll);
}

void AnnouncementsPage::pull() { _pull->pull(); }

bool AnnouncementsPage::pulling() const { return _pull->pulling(); }

} // namespace sarn
