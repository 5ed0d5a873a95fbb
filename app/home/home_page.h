#pragma once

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
    explicit HomePage(QWidget *parent = nullptr);
    ~HomePage() override;

    // The tab as last tapped; only the shown page is clamped to the tabs there are.
    int tab() const { return _tab; }
    void selectTab(int i);
    QWidget *shownPage() const;

    _TabBar *tabBar() const { return _bar; }
    ChatsTab *chats() const { return _chats; }
    QWidget *contacts() const { return _contacts; }
    MoreTab *more() const { return _more; }
    MeTab *me() const { return _me; }
    HomeDuties *duties() const { return _duties; }

private:
    void rebuild();

    int _tab = 0;
    HomeDuties *_duties;
    QStackedWidget *_stack;
    ChatsTab *_chats;
    QWidget *_contacts;
    MoreTab *_more;
    MeTab *_me;
    _TabBar *_bar;
};

// The signed-in home. The wide desktop shell is not there yet, so it shows the narrow home at
// every width.
class DesktopHome : public QWidget {
    Q_OBJECT
public:
    explicit DesktopHome(QWidget *parent = nullptr);

    HomePage *home() const { return _home; }

private:
    HomePage *_home;
};

// Gives the hand-on of shared content its screens: the forward picker in its pick-one mode and
// the conversation screen that sends the content.
void installShareScreens();

} // namespace sarn
