/*
 * Creates the four tab pages, lists them in tab order and moves them between homes without
 * rebuilding them.
 */
#include "app/home/home_tabs.h"

#include "app/home/chats_tab.h"
#include "app/home/me_tab.h"
#include "app/home/more_tab.h"
#include "app/navigation.h"

namespace sarn {

HomeTabs HomeTabs::create(QWidget *parent) {
    HomeTabs t;
    t.chats = new ChatsTab(parent);
    // An empty widget stands in when no contacts screen is registered, so that all() holds no null
    // pointer.
    t.contacts = screens().contactsTab ? screens().contactsTab() : new QWidget();
    t.contacts->setParent(parent);
    t.more = new MoreTab(parent);
    t.me = new MeTab(parent);
    for (QWidget *page : t.all())
        page->hide();
    return t;
}

std::vector<QWidget *> HomeTabs::all() const {
    return {static_cast<QWidget *>(chats), contacts, static_cast<QWidget *>(more),
            static_cast<QWidget *>(me)};
}

// The position of me depends on the portals: 3 with them, 2 without.
std::vector<QWidget *> HomeTabs::shown(bool withPortals) const {
    std::vector<QWidget *> out{static_cast<QWidget *>(chats), contacts};
    if (withPortals) out.push_back(more);
    out.push_back(me);
    return out;
}

// Needs all four pages to exist, since each is used unchecked.
void HomeTabs::park(QWidget *keeper) const {
    for (QWidget *page : all()) {
        page->hide();
        page->setParent(keeper);
    }
}

} // namespace sarn
