#pragma once

#include <QWidget>

#include <vector>

namespace sarn {

class ChatsTab;
class MeTab;
class MoreTab;

// The four tab pages of the signed-in home: conversations, contacts, portals, me. Both homes
// show the same pages and hand them on when the window crosses the shell's width, so that each
// keeps its scroll position, search text and the rest.
struct HomeTabs {
    ChatsTab *chats = nullptr;
    QWidget *contacts = nullptr;
    MoreTab *more = nullptr;
    MeTab *me = nullptr;

    // New pages, held by `parent` and hidden until a home shows them.
    static HomeTabs create(QWidget *parent);
    bool empty() const { return !chats; }
    // In tab order: conversations, contacts, portals, me.
    std::vector<QWidget *> all() const;
    // The pages shown: without portals the portals page is left out.
    std::vector<QWidget *> shown(bool withPortals) const;
    // Takes the pages back from a home: held by `keeper`, hidden.
    void park(QWidget *keeper) const;
};

} // namespace sarn
