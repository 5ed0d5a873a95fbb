/*
 * Opens pages in one of two hosts: the desktop controller found from the context, or else a
 * navigator. The controller is tried first in both functions, and the navigator path checks its
 * needs before it creates a page.
 */
#include "app/desktop/chat_pane.h"

#include "app/desktop/desktop_controller.h"
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "kit/ui/navigator.h"

namespace sarn {

namespace {

// Turns an empty id into no id, so the target and the page builder see one form of absence.
std::optional<QString> present(std::optional<QString> id) {
    if (id && id->isEmpty()) return std::nullopt;
    return id;
}

kit::Navigator *navigatorFor(QWidget *context) {
    if (auto *nav = context ? kit::Navigator::of(context) : nullptr) return nav;
    return navigatorKey().currentState();
}

} // namespace

kit::Task<> pushPane(QWidget *context, std::function<QWidget *()> builder) {
    if (DesktopController *desk = DesktopScope::readOf(context)) {
        auto shown = desk->showInContent(std::move(builder));
        co_await std::move(shown);
        co_return;
    }
    kit::Navigator *nav = navigatorFor(context);
    if (!nav || !builder) co_return;
    auto shown = nav->push(builder());
    co_await std::move(shown);
}

kit::Task<> openChatPane(QWidget *context, QString title, std::optional<QString> userID,
                         std::optional<QString> groupID) {
    userID = present(std::move(userID));
    groupID = present(std::move(groupID));
    if (DesktopController *desk = DesktopScope::readOf(context)) {
        desk->openChat(OpenTarget{groupID, userID, title});
        co_return;
    }
    if (!screens().chat) co_return;
    // Looked up before the page is built, since a page without a navigator would have no owner.
    kit::Navigator *nav = navigatorFor(context);
    if (!nav) co_return;
    QWidget *page = screens().chat(title, userID, groupID, std::nullopt);
    // The mark carries the same ids and title as the page and is set before the page is shown.
    markChatPage(page, OpenTarget{groupID, userID, title});
    auto shown = nav->push(page);
    co_await std::move(shown);
}

} // namespace sarn
