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

HomePage::HomePage(QWidget *parent) : QWidget(parent) {
    setObjectName("HomePage");
    _duties = new HomeDuties(this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _stack = new QStackedWidget(this);
    _chats = new ChatsTab(_stack);
    _contacts = screens().contactsTab ? screens().contactsTab() : new QWidget();
    _contacts->setParent(_stack);
    _more = new MoreTab(_stack);
    _me = new MeTab(_stack);
    for (QWidget *page : {static_cast<QWidget *>(_chats), _contacts, static_cast<QWidget *>(_more),
                          static_cast<QWidget *>(_me)})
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

void HomePage::rebuild() {
    const bool showMore = !Portals::I().portals.empty();
    std::vector<QWidget *> pages{_chats, _contacts};
    if (showMore) pages.push_back(_more);
    pages.push_back(_me);
    _stack->setCurrentWidget(pages[std::size_t(std::clamp(_tab, 0, int(pages.size()) - 1))]);
    _bar->set(_tab, ImService::I().totalUnread(), showMore);
}

DesktopHome::DesktopHome(QWidget *parent) : QWidget(parent) {
    setObjectName("DesktopHome");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _home = new HomePage(this);
    col->addWidget(_home);
}

} // namespace sarn
