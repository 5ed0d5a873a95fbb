// The screens that content shared into the app goes through: the forward picker in its pick-one
// mode chooses the conversation, and the conversation screen sends the content.

#include "app/home/home_page.h"
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "kit/ui/navigator.h"

namespace sarn {

namespace {

// Prefers the navigator around `context` and falls back to the one behind navigatorKey(), also
// when `context` is null. The result can still be null, so the caller tests it.
kit::Navigator *navigatorFor(QWidget *context) {
    if (auto *nav = context ? kit::Navigator::of(context) : nullptr) return nav;
    return navigatorKey().currentState();
}

// The strings are taken by value because the coroutine outlives the call that starts it. An empty
// vector covers three cases alike: no forward screen is registered, the picker returned no result,
// or it returned no targets.
kit::Task<std::vector<ShareTarget>> pickShareTarget(QWidget *context, QString title,
                                                    QString subtitle) {
    if (!screens().forward) co_return std::vector<ShareTarget>{};
    std::optional<QString> note;
    if (!subtitle.isEmpty()) note = subtitle;
    auto picking = screens().forward(context, 1, title, note, true);
    const std::optional<ForwardResult> result = co_await std::move(picking);
    if (!result || result->targets.empty()) co_return std::vector<ShareTarget>{};
    const FwdTarget &first = result->targets.front();
    co_return std::vector<ShareTarget>{ShareTarget{first.name, first.userID, first.groupID}};
}

} // namespace

// Both handlers look up screens() when they run, so the forward and chat screens may be registered
// after this call.
void installShareScreens() {
    auto &s = ShareIn::screens();
    s.pickConversations = [](QWidget *context, QString title, QString subtitle) {
        return pickShareTarget(context, std::move(title), std::move(subtitle));
    };
    s.openConversation = [](QWidget *context, const ShareTarget &target, SharedContent content) {
        kit::Navigator *nav = navigatorFor(context);
        // Without a navigator or a chat screen, the shared content is dropped here.
        if (!nav || !screens().chat) return;
        kit::launch(nav->push(screens().chat(target.name, target.userID, target.groupID,
                                             std::move(content))),
                    "shared content conversation");
    };
}

} // namespace sarn
