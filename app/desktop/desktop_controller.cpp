/*
 * Decides which page a desktop shell's content pane holds and remembers which conversation that
 * is. A chat not yet shown, whether asked for directly or reached by stepping through the list,
 * goes through showInContent, which records the target, notifies listeners and then swaps the
 * navigator's pages. Conversations are matched by a prefixed string key, so a group and a user
 * with the same id stay apart. Widgets reach the controller by climbing their parents to the
 * enclosing scope.
 */
#include "app/desktop/desktop_controller.h"

#include "app/media/share_in.h"
#include "app/navigation.h"
#include "app/session/im_service.h"
#include "app/ui/reading_width.h"

#include <QVariantMap>

#include <algorithm>

namespace sarn {

namespace {

// An empty id becomes none here, because targetKey takes a group id that is set, even an empty
// one, as a group.
std::optional<QString> present(const std::optional<std::string> &id) {
    if (!id || id->empty()) return std::nullopt;
    return QString::fromStdString(*id);
}

// Has to build the same string as targetKey, since step compares the two: group "42" gives "g:42",
// user "42" gives "u:42".
QString keyOf(const chatcore::ConversationInfo &c) {
    if (c.groupID && !c.groupID->empty())
        return QStringLiteral("g:") + QString::fromStdString(*c.groupID);
    return QStringLiteral("u:") + QString::fromStdString(c.userID.value_or(std::string()));
}

} // namespace

QString targetKey(const OpenTarget &target) {
    if (target.groupID) return QStringLiteral("g:") + *target.groupID;
    return QStringLiteral("u:") + target.userID.value_or(QString());
}

void markChatPage(QWidget *page, const OpenTarget &target) {
    QVariantMap m;
    if (target.groupID) m.insert(QStringLiteral("groupID"), *target.groupID);
    if (target.userID) m.insert(QStringLiteral("userID"), *target.userID);
    m.insert(QStringLiteral("title"), target.name);
    page->setProperty("openTarget", m);
}

std::optional<OpenTarget> chatPageTarget(const QWidget *page) {
    // A null page and a page without the property both give an invalid variant, so both answer
    // none.
    const QVariant v = page ? page->property("openTarget") : QVariant();
    if (!v.isValid()) return std::nullopt;
    const QVariantMap m = v.toMap();
    OpenTarget t;
    if (m.contains(QStringLiteral("groupID")))
        t.groupID = m.value(QStringLiteral("groupID")).toString();
    if (m.contains(QStringLiteral("userID")))
        t.userID = m.value(QStringLiteral("userID")).toString();
    t.name = m.value(QStringLiteral("title")).toString();
    return t;
}

void DesktopController::selectTab(int index) {
    if (index == tab) return;
    tab = index;
    notifyListeners();
}

void DesktopController::requestSearchFocus() {
    tab = 0;
    ++searchFocusTick;
    notifyListeners();
}

QString DesktopController::selectedKey() const {
    return shownChat ? targetKey(*shownChat) : QString();
}

void DesktopController::openChat(const OpenTarget &target) {
    const QString key = targetKey(target);
    tab = 0;
    kit::Navigator *nav = contentNavigatorKey.currentState();
    // Only the key is compared, so a target with another name still counts as the shown
    // conversation and keeps its screen.
    if (shownChat && selectedKey() == key && nav) {
        nav->popUntilFirst();
        notifyListeners();
        return;
    }
    // Captures a copy of the target, so the builder does not depend on the caller's reference.
    auto builder = [target]() -> QWidget * {
        if (!screens().chat) return nullptr;
        QWidget *page = screens().chat(target.name, target.userID, target.groupID, std::nullopt);
        // The conversation is the pane's first page: there is nothing to go back to.
        page->setProperty(kPaneRootProperty, true);
        if (auto *back = page->findChild<QWidget *>(QStringLiteral("ChatBack"))) back->hide();
        return page;
    };
    kit::launch(showInContent(builder, target), "open chat in pane");
}

kit::Task<kit::Value> DesktopController::showInContent(std::function<QWidget *()> builder,
                                                       std::optional<OpenTarget> asChat) {
    const bool chat = asChat.has_value();
    // Recorded and announced before the page is built, so listeners already see the new
    // selectedKey while the builder runs.
    shownChat = std::move(asChat);
    notifyListeners();
    kit::Navigator *nav = contentNavigatorKey.currentState();
    // The navigator is tested first: a page built without one would have nothing to take it in.
    QWidget *page = nav && builder ? builder() : nullptr;
    if (!page) co_return kit::Value();
    if (!chat) {
        // The pane's only page has nothing to go back to: its app bar shows no way back.
        if (auto *bar =
                page->findChild<QWidget *>(QStringLiteral("appBar"), Qt::FindDirectChildrenOnly))
            if (auto *back = bar->findChild<QWidget *>(QStringLiteral("appBarBack"))) back->hide();
        page = new ReadingWidth(page);
    }
    nav->popUntilFirst();
    auto shown = nav->replace(page);
    // The task waits here until the page delivers its result. A caller that only wants the page up
    // launches the task instead of awaiting it, as openChat does.
    kit::Value result = co_await std::move(shown);
    co_return result;
}

bool DesktopController::closeContentPage() {
    kit::Navigator *nav = contentNavigatorKey.currentState();
    return nav && nav->canPop() && nav->pop();
}

void DesktopController::step(int delta) {
    const auto &list = ImService::I().conversations;
    if (list.empty()) return;
    const QString selected = selectedKey();
    const int n = int(list.size());
    int found = -1;
    for (int i = 0; i < n && !selected.isEmpty(); ++i)
        if (keyOf(list[std::size_t(i)]) == selected) {
            found = i;
            break;
        }
    // With no chat shown, or one that is not in the list, +1 starts at the first entry and -1 at
    // the last. Otherwise the move stops at the ends: in a list of 5, index 4 with +1 gives 5,
    // clamped to 4.
    const int at = found < 0 ? (delta < 0 ? n - 1 : 0) : std::clamp(found + delta, 0, n - 1);
    const auto &c = list[std::size_t(at)];
    OpenTarget target;
    target.userID = present(c.userID);
    target.groupID = present(c.groupID);
    target.name = QString::fromStdString(c.showName.value_or(c.conversationID));
    openChat(target);
}

DesktopScope::DesktopScope(DesktopController *controller, QWidget *parent)
    : QWidget(parent), _controller(controller) {
    setObjectName("DesktopScope");
}

// The nearest scope ends the search even if its controller has been destroyed; the QPointer then
// yields null.
DesktopController *DesktopScope::readOf(const QWidget *context) {
    for (const QWidget *w = context; w; w = w->parentWidget())
        if (auto *scope = qobject_cast<const DesktopScope *>(w)) return scope->controller();
    return nullptr;
}

} // namespace sarn
