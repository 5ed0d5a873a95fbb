#pragma once

#include "app/home/home_tabs.h"

#include <QWidget>

class QStackedWidget;

namespace sarn {

class ChatsTab;
class HomeDuties;
class MeTab;
class MoreTab;
class _TabBar;

// The signed-in home for a narrow window: the tab pages stacked behind the bottom tab bar.
// Every page stays alive, so a search or a scroll position survives tab switches.
class HomePage : public QWidget {
    Q_OBJECT
public:
    // Shows `tabs` (new pages when empty) with `tab` selected.
    explicit HomePage(HomeTabs tabs = {}, int tab = 0, QWidget *parent = nullptr);
    ~HomePage() override;

    // The tab as last tapped; only the shown page is clamped to the tabs there are.
    int tab() const { return _tab; }
    void selectTab(int i);
    QWidget *shownPage() const;
    // Gives the pages back, held by `keeper`; the home shows none from now on.
    HomeTabs takeTabs(QWidget *keeper);

    const HomeTabs &tabs() const { return _tabs; }
    _TabBar *tabBar() const { return _bar; }
    ChatsTab *chats() const { return _tabs.chats; }
    QWidget *contacts() const { return _tabs.contacts; }
    MoreTab *more() const { return _tabs.more; }
    MeTab *me() const { return _tabs.me; }
    HomeDuties *duties() const { return _duties; }

private:
    void rebuild();

    int _tab = 0;
    HomeDuties *_duties;
    QStackedWidget *_stack;
    HomeTabs _tabs;
    _TabBar *_bar;
};

// Gives the hand-on of shared content its screens: the forward picker in its pick-one mode and
// the conversation screen that sends the content.
void installShareScreens();

} // namespace sarn

#include "app/home/desktop_home.h"
