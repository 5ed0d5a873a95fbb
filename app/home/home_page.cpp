/*
 * Shows one of the stacked tab pages above the bottom bar and follows taps, portal changes and the
 * unread total. All of them end in rebuild(), which needs both the pages and the bar, so the
 * constructor calls it after making them and starts the home's duties last.
 */
#include "app/home/home_page.h"

#include "app/home/chats_tab.h"
#include "app/home/home_duties.h"
#include "app/home/me_tab.h"
#include "app/home/more_tab.h"
#include "app/home/tab_bar.h"
#include "app/navigation.h"
#include "app/session/im_service.h"
#include "app/stores/portals.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace sarn {

HomePage::HomePage(HomeTabs tabs, int tab, QWidget *parent)
    : QWidget(parent), _tab(tab), _tabs(tabs) {
    setObjectName("HomePage");
    _duties = new HomeDuties(this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _stack = new QStackedWidget(this);
    if (_tabs.empty()) _tabs = HomeTabs::create(_stack);
    for (QWidget *page : _tabs.all())
        _stack->addWidget(page);
    col->addWidget(_stack, 1);
    _bar = new _TabBar(
        _tab, ImService::I().totalUnread(), !Portals::I().portals.empty(),
        [this](int i) { selectTab(i); }, this);
    col->addWidget(_bar);
    ImService::I().addListener([this] { rebuild(); }, this);
    Portals::I().addListener([this] { rebuild(); }, this);
    rebuild();
    _duties->startHomeDuties();
}

HomePage::~HomePage() { _duties->stopHomeDuties(); }

void HomePage::selectTab(int i) {
    _tab = i;
    rebuild();
}

QWidget *HomePage::shownPage() const { return _stack->currentWidget(); }

// park() has to give the pages a new parent, since removal from the stack alone leaves them its
// children. The emptied _tabs turns later rebuild() calls into no-ops.
HomeTabs HomePage::takeTabs(QWidget *keeper) {
    HomeTabs tabs = _tabs;
    for (QWidget *page : tabs.all())
        _stack->removeWidget(page);
    tabs.park(keeper);
    _tabs = {};
    return tabs;
}

void HomePage::rebuild() {
    if (_tabs.empty()) return;
    const bool showMore = !Portals::I().portals.empty();
    const auto pages = _tabs.shown(showMore);
    // Without portals there are three pages, so tab 3 is clamped to 2, which is me; tab 2 shows me
    // as well. _tab itself keeps its value for when portals appear.
    _stack->setCurrentWidget(pages[std::size_t(std::clamp(_tab, 0, int(pages.size()) - 1))]);
    _bar->set(_tab, ImService::I().totalUnread(), showMore);
}

} // namespace sarn
