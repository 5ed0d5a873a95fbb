#pragma once

#include "app/open_router.h"
#include "kit/change_notifier.h"
#include "kit/task.h"
#include "kit/ui/navigator.h"
#include "kit/value.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace sarn {

// "g:" and the group id when there is one, else "u:" and the user id: the key that the
// conversation list and the drafts use for a conversation.
QString targetKey(const OpenTarget &target);

// Set on a conversation screen that is the content pane's first page, which has nothing to go
// back to.
inline constexpr char kPaneRootProperty[] = "paneRoot";

// Records on a conversation screen pushed as a full page which conversation it shows, so that
// a window that grows wide can show the same conversation in its content pane.
void markChatPage(QWidget *page, const OpenTarget &target);
// The conversation recorded on `page`; none for any other page.
std::optional<OpenTarget> chatPageTarget(const QWidget *page);

// The state of one desktop shell: the selected tab, the search-focus requests, the content pane's
// navigator and the conversation it shows.
class DesktopController : public kit::ChangeNotifier {
    Q_OBJECT
public:
    using kit::ChangeNotifier::ChangeNotifier;

    // 0 conversations, 1 contacts, 2 portals, 3 me.
    int tab = 0;
    // Raised by one on each request to focus the conversation search.
    int searchFocusTick = 0;
    kit::NavigatorKey contentNavigatorKey;
    // The conversation shown in the content pane; none while another page is shown there.
    std::optional<OpenTarget> shownChat;

    void selectTab(int index);
    void requestSearchFocus();
    // The key of shownChat; empty when none is shown.
    QString selectedKey() const;

    // Shows the conversation in the content pane. The conversation already shown comes back to
    // the front (the pages above it close); any other gets a fresh screen in place of the whole
    // stack.
    void openChat(const OpenTarget &target);
    // Replaces the content pane's whole stack with the page `builder` makes, without a
    // transition; ends with the page's result. `asChat` names the conversation when the page is
    // one; other pages are held to the reading width. Without the pane's navigator nothing is
    // built and it ends at once with null.
    kit::Task<kit::Value> showInContent(std::function<QWidget *()> builder,
                                        std::optional<OpenTarget> asChat = std::nullopt);
    // Closes the top page of the content pane when there is one below it.
    bool closeContentPage();
    // Opens the next (+1) or previous (-1) conversation of the list, no further than its ends.
    void step(int delta);
};

// Hands the shell's controller down to every widget inside it.
class DesktopScope : public QWidget {
    Q_OBJECT
public:
    explicit DesktopScope(DesktopController *controller, QWidget *parent = nullptr);

    DesktopController *controller() const { return _controller; }
    // The controller of the nearest scope above `context` (or `context` itself); none outside
    // every shell.
    static DesktopController *readOf(const QWidget *context);

private:
    QPointer<DesktopController> _controller;
};

} // namespace sarn
