/*
 * Shows the portals held by the Portals singleton as a list of rows, or an empty state when there
 * are none. The constructor builds the fixed frame, registers a listener and calls rebuild(),
 * which discards the rows and creates them anew from the store on each change. Each row holds a
 * _PortalIcon, which paints a letter square at once and switches to the logo if loadLogo()
 * delivers one. A tap passes the row's own copy of the portal to openPortal(), which checks the
 * address before handing it to the platform launcher.
 */
#include "app/home/more_tab.h"

#include "app/ui/icons.h"
#include "app/home/tappable.h"
#include "app/l10n/l10n.h"
#include "app/ui/avatar.h"
#include "app/ui/empty_state.h"
#include "app/ui/theme.h"
#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"
#include "platform/launcher.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr qreal kCorner = 10;

// Fetches the bytes through AvatarCache, decodes them and passes the image to `done`. The icon may
// be deleted during the await, so the guard has to come before `done`, which writes into the icon.
// Bytes that don't decode as an image are dropped silently, and the letter square stays as it does
// after a failed fetch.
kit::Task<> loadLogo(QPointer<_PortalIcon> icon, QString url, std::function<void(QImage)> done) {
    QByteArray bytes;
    try {
        auto fetched = AvatarCache::I().get(url);
        bytes = co_await std::move(fetched);
    } catch (const std::exception &) {
        co_return; // the letter square stays
    }
    KIT_GUARD(icon);
    QImage image;
    if (image.loadFromData(bytes)) done(std::move(image));
}

} // namespace

bool openPortal(const Portal &portal) {
    // Strict mode rejects malformed input instead of repairing it. Validity alone isn't enough: a
    // bare host name without a scheme parses as a valid relative path, with scheme and host both
    // empty, and is refused by the tests below.
    const QUrl url(portal.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    return platform::Launcher::I().openUrl(url);
}

// An address that parses but has no host, such as one without a scheme, gives an empty string, not
// the address itself.
QString portalHost(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() ? parsed.host() : url;
}

_PortalIcon::_PortalIcon(Portal portal, QWidget *parent)
    : QWidget(parent), _portal(std::move(portal)) {
    setObjectName("PortalIcon");
    setFixedSize(kSide, kSide);
    if (!_portal.logo.isEmpty())
        kit::launch(loadLogo(QPointer<_PortalIcon>(this), _portal.logo,
                             [this](QImage image) {
                                 _logo = std::move(image);
                                 update();
                             }),
                    "portal logo");
}

void _PortalIcon::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel, the rectangle runs from 0.5 to 43.5, so the 1-pixel outline falls on
    // whole pixels and stays inside the widget.
    const QRectF r(0.5, 0.5, kSide - 1, kSide - 1);
    QPainterPath shape;
    shape.addRoundedRect(r, kCorner, kCorner);
    if (!_logo.isNull()) {
        // White goes under the logo so that its transparent parts don't show what lies behind the
        // icon.
        p.fillPath(shape, Qt::white);
        p.save();
        p.setClipPath(shape);
        // Scales the logo to cover the square, then centres it so that both sides are cropped
        // equally. A 100 by 50 logo becomes 88 by 44 and is drawn from x = -22; the clip removes
        // the overhang.
        const QSize scaled = _logo.size().scaled(kSide, kSide, Qt::KeepAspectRatioByExpanding);
        const QRectF target((kSide - scaled.width()) / 2.0, (kSide - scaled.height()) / 2.0,
                            scaled.width(), scaled.height());
        p.drawImage(target, _logo);
        // Drops the clip before the outline is drawn. The pen straddles the path, so a clip along
        // that same path would cut off its outer half.
        p.restore();
        p.setPen(QPen(colors::divider, 1));
        p.drawPath(shape);
        return;
    }
    // The square and its letter take their colours from the same key, which keeps the pair
    // matched.
    p.fillPath(shape, avatarColor(colorKey()));
    QFont f = font();
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(avatarTextColor(colorKey()));
    p.drawText(r, Qt::AlignCenter, avatarInitial(_portal.title));
}

MoreTab::MoreTab(QWidget *parent) : QWidget(parent) {
    setObjectName("MoreTab");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("更多")), this);
    title->setObjectName("MoreTitle");
    title->setFixedHeight(56);
    title->setContentsMargins(16, 0, 16, 0);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    col->addWidget(title);
    _body = new QStackedWidget(this);
    // The order of insertion matters: the empty state becomes page 0 and the scrolling list page
    // 1, the numbers rebuild() switches between.
    auto *empty = new EmptyState(icon(IconKind::appsOutline, colors::brand),
                                 tl(QStringLiteral("还没有可用的平台入口")),
                                 tl(QStringLiteral("管理员授权后会显示在这里")));
    empty->setObjectName("MoreEmpty");
    _body->addWidget(empty);
    auto *scroll = new QScrollArea(_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _list = new QWidget();
    _list->setObjectName("MoreList");
    auto *listCol = new QVBoxLayout(_list);
    listCol->setContentsMargins(12, 8, 12, 12);
    auto *hint = new kit::PlainLabel(
        tl(QStringLiteral("点一个入口在 App 内打开；登录信息可以保存在本机，下次直接进入。")),
        _list);
    hint->setObjectName("MoreHint");
    hint->setWordWrap(true);
    hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(colors::textSecondary.name()));
    listCol->addWidget(hint);
    auto *card = new QFrame(_list);
    card->setObjectName("MoreCard");
    card->setStyleSheet(QStringLiteral("#MoreCard { background: white; border-radius: 12px; }"));
    _card = new QVBoxLayout(card);
    _card->setContentsMargins(0, 0, 0, 0);
    _card->setSpacing(0);
    listCol->addWidget(card);
    // The stretch takes the spare height, so a short list stays at the top and its card isn't
    // pulled taller.
    listCol->addStretch(1);
    scroll->setWidget(_list);
    _body->addWidget(scroll);
    col->addWidget(_body, 1);
    Portals::I().addListener([this] { rebuild(); }, this);
    rebuild();
}

void MoreTab::rebuild() {
    // The stored pointers go first, since the loop below deletes the widgets they refer to.
    _rows.clear();
    // takeAt(0) hands over the layout item but not its widget, so both are deleted. This removes
    // the dividers as well as the rows.
    while (QLayoutItem *item = _card->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto &portals = Portals::I().portals;
    _body->setCurrentIndex(portals.empty() ? 0 : 1);
    for (std::size_t i = 0; i < portals.size(); ++i) {
        // A copy, because the tap handler keeps it: the row opens the address it shows even if the
        // store has changed in between.
        const Portal portal = portals[i];
        auto *row = new Tappable();
        row->setObjectName("PortalRow");
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 12, 10);
        line->addWidget(new _PortalIcon(portal, row));
        auto *text = new QVBoxLayout();
        text->setSpacing(2);
        auto *name = new kit::PlainLabel(portal.title, row);
        name->setObjectName("PortalTitle");
        name->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
        // Lets a long title shrink with the row instead of widening the list.
        name->setMinimumWidth(1);
        text->addWidget(name);
        auto *host = new kit::PlainLabel(portalHost(portal.url), row);
        host->setObjectName("PortalHost");
        host->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(colors::textSecondary.name()));
        host->setMinimumWidth(1);
        text->addWidget(host);
        line->addLayout(text, 1);
        auto *chevron = new kit::PlainLabel(row);
        chevron->setPixmap(iconPixmap(IconKind::chevron, 18, colors::textSecondary));
        line->addWidget(chevron);
        // The result is ignored, so tapping a portal whose address is refused has no effect.
        connect(row, &Tappable::tapped, this, [portal] { openPortal(portal); });
        _card->addWidget(row);
        _rows.push_back(row);
        // Dividers go between rows and not after the last. Three portals put five widgets into
        // _card, while _rows holds three.
        if (i + 1 < portals.size()) {
            auto *divider = new QFrame();
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(colors::divider.name()));
            _card->addWidget(divider);
        }
    }
}

} // namespace sarn
