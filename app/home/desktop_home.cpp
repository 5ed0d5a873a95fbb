#include "app/home/desktop_home.h"

#include "app/desktop/chat_pane.h"
#include "app/desktop/desktop_controller.h"
#include "app/home/desktop_shell.h"
#include "app/home/home_page.h"
#include "app/stores/portals.h"
#include "kit/ui/navigator.h"

#include <QEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace sarn {

namespace {

int indexOf(const std::vector<QWidget *> &pages, const QWidget *page) {
    const auto it = std::find(pages.begin(), pages.end(), page);
    return it == pages.end() ? 0 : int(it - pages.begin());
}

} // namespace

DesktopHome::DesktopHome(QWidget *parent) : QWidget(parent) {
    setObjectName("DesktopHome");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    watchParent();
}

int DesktopHome::availableWidth() const { return _watched ? _watched->width() : width(); }

bool DesktopHome::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        watchParent();
        break;
    case QEvent::Show:
    case QEvent::Resize:
        watchParent();
        layOut();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool DesktopHome::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _watched && event->type() == QEvent::Resize) layOut();
    return QWidget::eventFilter(watched, event);
}

void DesktopHome::watchParent() {
    // The navigator that holds the home is resized with the window even while a page covers
    // the home, or the page that holds the home.
    QWidget *measured = parentWidget() ? kit::Navigator::of(parentWidget()) : nullptr;
    if (!measured) measured = parentWidget();
    if (measured == _watched) return;
    if (_watched) _watched->removeEventFilter(this);
    _watched = measured;
    if (_watched) _watched->installEventFilter(this);
}

void DesktopHome::layOut() {
    // Before it is first shown a home has no width worth going by.
    if (_switching || (!isVisible() && !_home && !_shell)) return;
    const bool wide = availableWidth() >= kWideFrom;
    if (wide == bool(_shell) && (_home || _shell)) return;
    _switching = true;
    if (wide)
        toShell();
    else
        toNarrow();
    _switching = false;
    // The width may have crossed back meanwhile.
    layOut();
}

void DesktopHome::toShell() {
    int tab = 0;
    std::optional<OpenTarget> chat;
    if (_home) {
        tab = indexOf(_home->tabs().all(), _home->shownPage());
        _tabs = _home->takeTabs(this);
        // The conversation open over the narrow home moves into the content pane; the pages
        // over it close.
        if (kit::Navigator *nav = kit::Navigator::of(this)) {
            const auto routes = nav->routes();
            const auto own = std::find_if(routes.begin(), routes.end(), [this](QWidget *r) {
                return r && (r == this || r->isAncestorOf(this));
            });
            for (auto it = routes.end(); own != routes.end() && --it != own;)
                if ((chat = chatPageTarget(*it))) break;
            if (chat)
                while (nav->top() != *own && nav->pop()) {
                }
        }
        delete _home;
        _home = nullptr;
    }
    _shell = new DesktopShell(_tabs, tab, this);
    _tabs = {};
    layout()->addWidget(_shell);
    _shell->show();
    if (chat) _shell->controller()->openChat(*chat);
}

void DesktopHome::toNarrow() {
    int tab = 0;
    std::optional<OpenTarget> chat;
    if (_shell) {
        const bool withPortals = !Portals::I().portals.empty();
        tab = indexOf(_shell->tabs().shown(withPortals), _shell->shownPage());
        chat = _shell->controller()->shownChat;
        _tabs = _shell->takeTabs(this);
        delete _shell;
        _shell = nullptr;
    }
    _home = new HomePage(_tabs, tab, this);
    _tabs = {};
    layout()->addWidget(_home);
    _home->show();
    // The conversation shown in the content pane opens as a page over the narrow home.
    if (chat) kit::launch(openChatPane(this, chat->name, chat->userID, chat->groupID), "open chat");
}

} // namespace sarn
