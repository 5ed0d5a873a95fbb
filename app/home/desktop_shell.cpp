/*
 * Lays out the wide home as one row and keeps it in step with the selected tab, the portals and
 * the unread total. Rail clicks and shortcuts change the controller, and its listeners call
 * rebuild(), which picks the page to show; portal and unread changes arrive there too. Splitter
 * drags bypass the controller and go straight to the list pane's width. The constructor makes the
 * controller first, because the scope, the rail callback and the content navigator's key all
 * depend on it. Requests from outside reach the content pane through the router's opener, which
 * the destructor clears.
 */
#include "app/home/desktop_shell.h"

#include "app/desktop/desktop_controller.h"
#include "app/desktop/desktop_services.h"
#include "app/home/desktop_rail.h"
#include "app/home/home_duties.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/open_router.h"
#include "app/session/im_service.h"
#include "app/stores/portals.h"
#include "app/ui/theme.h"
#include "kit/binding.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sarn {

namespace {

constexpr int kLogo = 72;
constexpr qreal kLogoOpacity = 0.9;

// Gives a null pixmap when the asset cannot be loaded or decoded; the placeholder then keeps its
// two lines of text and an empty image label.
QPixmap logo() {
    QPixmap px;
    try {
        px.loadFromData(kit::Assets::load(QStringLiteral("assets/images/logo.png")));
    } catch (const std::exception &) {
    }
    return px;
}

// What the content pane shows while nothing is open.
QWidget *placeholderPage() {
    auto *page = new QWidget();
    page->setObjectName("ShellPlaceholder");
    auto *col = new QVBoxLayout(page);
    col->addStretch(1);
    auto *image = new kit::PlainLabel(page);
    image->setObjectName("ShellPlaceholderLogo");
    image->setAlignment(Qt::AlignCenter);
    const QPixmap px = logo();
    // Fits the logo inside 72 × 72 without distorting it: a 144 × 72 image becomes 72 × 36.
    if (!px.isNull())
        image->setPixmap(px.scaled(kLogo, kLogo, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto *fade = new QGraphicsOpacityEffect(image);
    fade->setOpacity(kLogoOpacity);
    // The label takes ownership of the effect.
    image->setGraphicsEffect(fade);
    col->addWidget(image, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("选择一个会话开始聊天")), page);
    title->setObjectName("ShellPlaceholderTitle");
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(
        QStringLiteral("font-size: 16px; color: %1;").arg(colors::textSecondary.name()));
    col->addWidget(title);
    auto *hint = new kit::PlainLabel(tl(QStringLiteral("Ctrl+K 搜索 · Ctrl+N 新建聊天")), page);
    hint->setObjectName("ShellPlaceholderHint");
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1;").arg(colors::textSecondary.name()));
    col->addWidget(hint);
    col->addStretch(1);
    return page;
}

QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setObjectName("ShellDivider");
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colors::divider.name()));
    return line;
}

} // namespace

ShellSplitter::ShellSplitter(QWidget *parent) : QWidget(parent) {
    setObjectName("ShellSplitter");
    setFixedWidth(kWidth);
    setCursor(Qt::SplitHCursor);
}

void ShellSplitter::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // One pixel at x = 6 / 2 = 3; the rest of the handle is a wider area to grab.
    p.fillRect(QRect(width() / 2, 0, 1, height()), colors::divider);
}

// Sets the base for the first move. Screen coordinates are needed because the handle itself moves
// as the list pane is resized, so a local x would shift under a still pointer.
void ShellSplitter::mousePressEvent(QMouseEvent *event) {
    _lastX = int(event->globalPosition().x());
}

// Reports steps, not the distance from the press: pressed at 500, moves to 508 and 505 emit 8 and
// -3. A purely vertical move emits nothing.
void ShellSplitter::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const int x = int(event->globalPosition().x());
    const int dx = x - _lastX;
    _lastX = x;
    if (dx != 0) Q_EMIT dragged(dx);
}

DesktopShell::DesktopShell(HomeTabs tabs, int tab, QWidget *parent) : QWidget(parent), _tabs(tabs) {
    setObjectName("DesktopShell");
    _controller = new DesktopController(this);
    _controller->tab = tab;
    _duties = new HomeDuties(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scope = new DesktopScope(_controller, this);
    // Takes the focus when the shell is first shown, so that the shortcuts work at once.
    _scope->setFocusPolicy(Qt::ClickFocus);
    outer->addWidget(_scope);
    auto *row = new QHBoxLayout(_scope);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _rail = new DesktopRail([this](int i) { _controller->selectTab(i); }, _scope);
    row->addWidget(_rail);
    row->addWidget(divider(_scope));
    _list = new QStackedWidget(_scope);
    _list->setObjectName("ShellListPane");
    // Must match _listWidth from the start, since dragSplitter() adds to that value and not to the
    // widget's own width.
    _list->setFixedWidth(int(_listWidth));
    row->addWidget(_list);
    _splitter = new ShellSplitter(_scope);
    connect(_splitter, &ShellSplitter::dragged, this, [this](int dx) { dragSplitter(dx); });
    row->addWidget(_splitter);
    _content = new kit::Navigator(_scope, &_controller->contentNavigatorKey);
    _content->setObjectName("ShellContent");
    row->addWidget(_content, 1);
    _placeholder = placeholderPage();
    kit::launch(_content->push(_placeholder), "shell placeholder");

    // Pages handed over from another home are reused with their state; new ones are made only when
    // none came.
    if (_tabs.empty()) _tabs = HomeTabs::create(_list);
    for (QWidget *page : _tabs.all())
        _list->addWidget(page);

    bindShortcuts();
    _controller->addListener([this] { rebuild(); }, this);
    Portals::I().addListener([this] { rebuild(); }, this);
    ImService::I().addListener([this] { rebuild(); }, this);
    // The listeners react to later changes, so the first state is applied by hand once the rail
    // and the pages exist.
    rebuild();

    // Conversations asked for from outside open in the content pane from now on.
    OpenRouter::I().opener =
        [desk = QPointer<DesktopController>(_controller)](const OpenTarget &target) {
            if (desk) desk->openChat(target);
        };
    // Runs after the first frame, so the shell is checked again before the intro uses it;
    // attaching the services does not need the shell.
    _duties->startHomeDuties([self = QPointer<DesktopShell>(this)] {
        DesktopServices::I().attach();
        // Only where the notification centre took the program: there is nothing to offer
        // otherwise.
        if (self && DesktopServices::I().notificationsAvailable())
            kit::launch(maybeShowNotifyIntro(self), "notification intro");
    });
}

// The scope is deleted by hand because Qt destroys children in the order they were added, and the
// controller was added before it.
DesktopShell::~DesktopShell() {
    _duties->stopHomeDuties();
    OpenRouter::I().opener = nullptr;
    // The widgets go before the controller: the content pane's navigator is named by the
    // controller's key, and the tab pages listen to it.
    delete _scope;
}

// Only the first show moves the focus; a later one, such as after the window was hidden, leaves it
// where the user had it.
void DesktopShell::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_focused) return;
    _focused = true;
    _scope->setFocus(Qt::OtherFocusReason);
}

// From 340, a `dx` of 150 gives 490 and is held at 460; a further 10 changes nothing and returns
// early. The width is kept as a double and rounded only for the widget.
void DesktopShell::dragSplitter(double dx) {
    const double w = std::clamp(_listWidth + dx, kMinListWidth, kMaxListWidth);
    if (w == _listWidth) return;
    _listWidth = w;
    _list->setFixedWidth(int(std::lround(_listWidth)));
}

QWidget *DesktopShell::shownPage() const { return _list->currentWidget(); }

// Taking a page out of the stack leaves the stack as its parent, so park() must move it to
// `keeper`, or it would be destroyed with the shell. Clearing _tabs makes later rebuild() calls
// stop after updating the rail.
HomeTabs DesktopShell::takeTabs(QWidget *keeper) {
    HomeTabs tabs = _tabs;
    for (QWidget *page : tabs.all())
        _list->removeWidget(page);
    tabs.park(keeper);
    _tabs = {};
    return tabs;
}

// Tab numbers are fixed (2 is portals, 3 is me), but page positions are not: without portals there
// are three pages and me sits at 2. Tab 3 then maps to 2, and tab 2 also lands on me. The
// controller's tab is left as it is, so the portals page comes back once there are portals again.
void DesktopShell::rebuild() {
    const bool withPortals = !Portals::I().portals.empty();
    const int tab = _controller->tab;
    // Comes before the check for pages, so the rail stays current even after takeTabs().
    _rail->set(tab, ImService::I().totalUnread(), withPortals);
    if (_tabs.empty()) return;
    const auto pages = _tabs.shown(withPortals);
    const int me = int(pages.size()) - 1;
    int at = withPortals ? std::clamp(tab, 0, 3) : (tab >= 3 ? 2 : std::clamp(tab, 0, 2));
    at = std::clamp(at, 0, me);
    _list->setCurrentWidget(pages[std::size_t(at)]);
}

void DesktopShell::newChat() {
    // The prompt is a registered hook; until it is set, the shortcut does nothing.
    if (!screens().promptStartChat) return;
    QWidget *context = _content ? static_cast<QWidget *>(_content) : this;
    kit::launch(screens().promptStartChat(context), "new chat");
}

void DesktopShell::bindShortcuts() {
    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto *s = new QShortcut(keys, _scope);
        // The keys work only while the focus is on the scope or inside it, which is why
        // showEvent() gives it the focus.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        // Holding Alt+Down keeps stepping through the conversations.
        s->setAutoRepeat(true);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_K), [this] { _controller->requestSearchFocus(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { newChat(); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { _controller->selectTab(0); });
    bind(QKeySequence(Qt::CTRL | Qt::Key_2), [this] { _controller->selectTab(1); });
    // Goes to me by its fixed number 3, whether or not the portals page is shown. Tab 2 has no key
    // of its own.
    bind(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { _controller->selectTab(3); });
    bind(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { _controller->step(-1); });
    bind(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { _controller->step(1); });
    // Escape is not a shortcut: a page that handles it itself (its app bar's way back) comes
    // first, and only a press that nothing took reaches the shell.
    _scope->installEventFilter(this);
}

// Qt passes an ignored key press up to the parent widget, so Escape arrives here after the focused
// page has declined it. Returning true ends its way up, whether or not a page was open.
bool DesktopShell::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _scope && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        _controller->closeContentPage();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace sarn
