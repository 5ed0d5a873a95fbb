#pragma once

#include "app/home/home_tabs.h"

#include <QPointer>
#include <QWidget>

namespace sarn {

class DesktopShell;
class HomePage;

// The signed-in home: the wide desktop shell from 760 logical pixels of available width on, the
// narrow tabbed home below. Crossing that width while the window is resized replaces one home
// with the other; the tab pages (with their scroll positions and searches), the selected tab
// and the open conversation go over to the new home, and a draft stays with its conversation.
class DesktopHome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 760;

    explicit DesktopHome(QWidget *parent = nullptr);

    // The home shown; exactly one of them once the home has a width.
    HomePage *home() const { return _home; }
    DesktopShell *shell() const { return _shell; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The width the home may take: that of the navigator it stands in (else of its parent),
    // which keeps being resized while a page covers the home.
    int availableWidth() const;
    void layOut();
    void toShell();
    void toNarrow();
    void watchParent();

    HomeTabs _tabs;
    // Children of this home, deleted only here when one replaces the other.
    HomePage *_home = nullptr;
    DesktopShell *_shell = nullptr;
    QPointer<QWidget> _watched;
    // Set while one home replaces the other: closing the pages over the home shows it again,
    // which must not start another replacement.
    bool _switching = false;
};

} // namespace sarn
