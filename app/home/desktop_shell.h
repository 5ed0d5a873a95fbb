#pragma once

#include "app/home/home_tabs.h"

#include <QWidget>

class QStackedWidget;

namespace kit {
class Navigator;
}

namespace sarn {

class DesktopController;
class DesktopRail;
class DesktopScope;
class HomeDuties;

// The 6 px handle between the list pane and the content pane; a horizontal drag reports its
// movement.
class ShellSplitter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 6;
    explicit ShellSplitter(QWidget *parent = nullptr);

Q_SIGNALS:
    void dragged(int dx);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int _lastX = 0;
};

// The signed-in home of a wide window: the navigation rail, the list pane with the tab pages
// (all kept alive, one shown), the splitter and the content pane with a navigator of its own.
// While it exists it is the one that opens conversations asked for from outside, and the one
// that attaches the desktop notifications.
class DesktopShell : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinListWidth = 280;
    static constexpr double kMaxListWidth = 460;
    static constexpr double kInitialListWidth = 340;

    // Shows `tabs` (new pages when empty) with `tab` selected.
    explicit DesktopShell(HomeTabs tabs = {}, int tab = 0, QWidget *parent = nullptr);
    ~DesktopShell() override;

    DesktopController *controller() const { return _controller; }
    double listWidth() const { return _listWidth; }
    // Adds `dx` to the list pane's width, kept to 280..460.
    void dragSplitter(double dx);

    DesktopRail *rail() const { return _rail; }
    QStackedWidget *listPane() const { return _list; }
    ShellSplitter *splitter() const { return _splitter; }
    kit::Navigator *content() const { return _content; }
    QWidget *placeholder() const { return _placeholder; }
    // The tab page the list pane shows.
    QWidget *shownPage() const;
    const HomeTabs &tabs() const { return _tabs; }
    // Gives the pages back, held by `keeper`; the shell shows none from now on.
    HomeTabs takeTabs(QWidget *keeper);
    HomeDuties *duties() const { return _duties; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void bindShortcuts();
    void newChat();

    DesktopController *_controller;
    HomeDuties *_duties;
    DesktopScope *_scope;
    DesktopRail *_rail;
    QStackedWidget *_list;
    ShellSplitter *_splitter;
    kit::Navigator *_content;
    QWidget *_placeholder;
    HomeTabs _tabs;
    double _listWidth = kInitialListWidth;
    bool _focused = false;
};

} // namespace sarn
