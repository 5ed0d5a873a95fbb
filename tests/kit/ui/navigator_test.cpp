/*
 * Exercises a stack of page widgets in which each push returns a task that ends when its route
 * leaves the stack. A pop, a replace, popUntilFirst or the navigator's destruction supplies the
 * result, and a waiting coroutine resumes inside that very call, so the stack must be in order
 * before a waiter runs. Removed pages are hidden at once but deleted through the event queue,
 * which the tests run by hand. Fades run on a fake clock that the tests move forward.
 */
#include "kit/errors.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "testing/fake_clock.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using testing_support::runTask;

namespace {

// Made without a parent: the navigator takes the page over when it is pushed and deletes it after
// it is popped.
QWidget *page(const char *name) {
    auto *w = new QWidget();
    w->setObjectName(name);
    return w;
}

// Lists the stack from the first route to the top one; a route whose page no longer exists shows
// up as "<gone>".
std::vector<std::string> names(const kit::Navigator &nav) {
    std::vector<std::string> out;
    for (QWidget *w : nav.routes())
        out.push_back(w ? w->objectName().toStdString() : "<gone>");
    return out;
}

// Delivers the queued deletions of every object, since no event loop runs here to do it.
void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Records the result a push ends with, once it ends.
kit::Task<> recordInto(kit::Task<kit::Value> t, std::shared_ptr<std::optional<kit::Value>> out) {
    kit::Value v = co_await std::move(t);
    *out = std::move(v);
}

// An empty slot means the push still waits; a null value in it means the push ended without a
// result. The two must not be mixed up when reading the checks.
std::shared_ptr<std::optional<kit::Value>> watch(kit::Task<kit::Value> t) {
    auto out = std::make_shared<std::optional<kit::Value>>();
    recordInto(std::move(t), out);
    return out;
}

TEST(Navigator, PushEndsWithTheResultItsRouteIsPoppedWith) {
    const std::vector<kit::Value> results = {"text", 42, nullptr, kit::Value{{"ok", true}}};
    for (const auto &result : results) {
        SCOPED_TRACE(result.dump());
        kit::Navigator nav;
        auto first = watch(nav.push(page("home")));
        // Awaited only after the pop, so the page has to be on the stack as soon as push returns,
        // and the result has to be kept for a waiter that comes late.
        auto second = nav.push(page("detail"));
        EXPECT_EQ(nav.currentWidget()->objectName(), "detail");
        EXPECT_TRUE(nav.pop(result));
        EXPECT_EQ(runTask(std::move(second)), result);
        EXPECT_EQ(names(nav), std::vector<std::string>{"home"});
        EXPECT_EQ(nav.currentWidget()->objectName(), "home");
        EXPECT_FALSE(first->has_value()) << "the route below is untouched";
    }
}

TEST(Navigator, RoutesPopInStackOrderAndPoppedPagesAreDeleted) {
    kit::Navigator nav;
    // Dropping the returned task does not take the route off the stack.
    nav.push(page("a"));
    auto b = watch(nav.push(page("b")));
    auto c = watch(nav.push(page("c")));
    // Turns null on destruction, so the test can tell a page that is only hidden from one that is
    // deleted.
    QPointer<QWidget> cPage = nav.top();
    EXPECT_EQ(names(nav), (std::vector<std::string>{"a", "b", "c"}));

    EXPECT_TRUE(nav.pop("from c"));
    EXPECT_EQ(*c, std::optional<kit::Value>("from c"));
    EXPECT_FALSE(b->has_value());
    EXPECT_EQ(nav.top()->objectName(), "b");
    ASSERT_FALSE(cPage.isNull()) << "deleted later, so a page may pop itself";
    EXPECT_FALSE(cPage->isVisible());
    runDeferredDeletes();
    EXPECT_TRUE(cPage.isNull());

    EXPECT_TRUE(nav.pop());
    // A pop without an argument ends the push with null.
    EXPECT_EQ(*b, std::optional<kit::Value>(nullptr));
    EXPECT_EQ(names(nav), std::vector<std::string>{"a"});
}

TEST(Navigator, PopOnTheFirstRouteDoesNothing) {
    kit::Navigator nav;
    EXPECT_FALSE(nav.pop("x")) << "an empty navigator";
    auto first = watch(nav.push(page("only")));
    // One route is not enough to pop: the first route stays, so popping never empties the
    // navigator.
    EXPECT_FALSE(nav.canPop());
    EXPECT_FALSE(nav.pop("x"));
    EXPECT_FALSE(first->has_value());
    EXPECT_EQ(names(nav), std::vector<std::string>{"only"});
    EXPECT_EQ(nav.currentWidget()->objectName(), "only");
}

TEST(Navigator, ReplaceSwapsTheTopRouteAndEndsItsPush) {
    kit::Navigator nav;
    auto splash = watch(nav.replace(page("splash")));
    EXPECT_EQ(names(nav), std::vector<std::string>{"splash"}) << "replace on nothing pushes";

    QPointer<QWidget> splashPage = nav.top();
    // The second argument is the result for the route being replaced, not for the new one. Left
    // out, as for "info" below, the old push ends with null.
    auto home = watch(nav.replace(page("home"), "replaced"));
    EXPECT_EQ(*splash, std::optional<kit::Value>("replaced"));
    EXPECT_EQ(names(nav), std::vector<std::string>{"home"});
    EXPECT_EQ(nav.currentWidget()->objectName(), "home");
    runDeferredDeletes();
    EXPECT_TRUE(splashPage.isNull());

    auto chat = watch(nav.push(page("chat")));
    auto info = watch(nav.replace(page("info")));
    EXPECT_EQ(*chat, std::optional<kit::Value>(nullptr));
    EXPECT_EQ(names(nav), (std::vector<std::string>{"home", "info"}));
    EXPECT_TRUE(nav.pop(7));
    EXPECT_EQ(*info, std::optional<kit::Value>(7));
    // Replacing and popping above "home" must not end its own push.
    EXPECT_FALSE(home->has_value());
}

kit::Task<> pushAgainWhenPopped(kit::Navigator *nav, kit::Task<kit::Value> first) {
    kit::Value v = co_await std::move(first);
    // Runs while pop is still on the call stack, so this push re-enters the navigator.
    nav->push(page(v.get<std::string>().c_str()));
}

TEST(Navigator, AWaiterThatPushesFindsTheStackSettled) {
    kit::Navigator nav;
    nav.push(page("home"));
    pushAgainWhenPopped(&nav, nav.push(page("picker")));
    EXPECT_TRUE(nav.pop("chat"));
    // The popped "picker" must be off the stack before its waiter resumes, or the new page would
    // land above it or be removed in its place.
    EXPECT_EQ(names(nav), (std::vector<std::string>{"home", "chat"}));
    EXPECT_EQ(nav.currentWidget()->objectName(), "chat");
}

TEST(Navigator, GoingAwayEndsEveryWaitingPushWithNull) {
    auto nav = std::make_unique<kit::Navigator>();
    auto a = watch(nav->push(page("a")));
    auto b = watch(nav->push(page("b")));
    // Both pushes are still waiting here. Their results are read after the navigator is gone,
    // which works because the slots belong to the test.
    nav.reset();
    EXPECT_EQ(*a, std::optional<kit::Value>(nullptr));
    EXPECT_EQ(*b, std::optional<kit::Value>(nullptr));
}

TEST(Navigator, PushWithoutAPageIsRefused) {
    kit::Navigator nav;
    // The error comes out of the call itself and not through the task, which nobody awaits here.
    EXPECT_THROW(nav.push(nullptr), kit::ArgumentError);
    EXPECT_THROW(nav.replace(nullptr), kit::ArgumentError);
    // The refusal comes before any change to the stack.
    EXPECT_TRUE(nav.routes().empty());
}

TEST(NavigatorKey, LeadsToTheNavigatorLastBuiltWithItWhileItLives) {
    // Declared first, so it outlives the navigators that are given its address.
    kit::NavigatorKey key;
    EXPECT_EQ(key.currentState(), nullptr) << "no navigator built yet";
    auto first = std::make_unique<kit::Navigator>(nullptr, &key);
    EXPECT_EQ(key.currentState(), first.get());
    // A rebuilt screen tree builds its navigator before the old one goes.
    auto second = std::make_unique<kit::Navigator>(nullptr, &key);
    EXPECT_EQ(key.currentState(), second.get());
    // A navigator that goes may clear the key only while the key still leads to it; clearing it
    // regardless would cut off the second one.
    first.reset();
    EXPECT_EQ(key.currentState(), second.get()) << "the old navigator leaves the key alone";
    second.reset();
    EXPECT_EQ(key.currentState(), nullptr);
}

TEST(Navigator, PushForReadsTheResultAsTheAskedType) {
    kit::Navigator nav;
    nav.push(page("home"));
    {
        auto t = nav.pushFor<std::string>(page("picker"));
        nav.pop("u42");
        EXPECT_EQ(runTask(std::move(t)), std::optional<std::string>("u42"));
    }
    struct Case {
        const char *what;
        kit::Value result;
    };
    // A result that does not read as a string gives an empty optional, just like null; it does not
    // throw.
    const Case none[] = {{"null", nullptr}, {"another type", 5}, {"an object", {{"a", 1}}}};
    for (const auto &c : none) {
        SCOPED_TRACE(c.what);
        auto t = nav.pushFor<std::string>(page("picker"));
        nav.pop(c.result);
        EXPECT_EQ(runTask(std::move(t)), std::nullopt);
    }
    auto ids = nav.pushFor<std::vector<std::string>>(page("members"));
    nav.pop(kit::Value::array({"a", "b"}));
    EXPECT_EQ(runTask(std::move(ids)), (std::vector<std::string>{"a", "b"}));
}

TEST(Navigator, ARouteThatRefusesToPopStaysUntilItAllows) {
    kit::Navigator nav;
    nav.push(page("home"));
    bool allow = false;
    int asked = 0;
    // The 0 asks for no fade. The callback reads allow by reference, so changing the variable
    // later changes the answer for the same route.
    auto busy = watch(nav.push(page("recording"), kit::RouteOptions{0, [&] {
                                                                        ++asked;
                                                                        return allow;
                                                                    }}));
    EXPECT_FALSE(nav.pop("x"));
    // One refused pop asks the route exactly once.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(busy->has_value());
    EXPECT_EQ(names(nav), (std::vector<std::string>{"home", "recording"}));
    EXPECT_EQ(nav.currentWidget()->objectName(), "recording");

    allow = true;
    EXPECT_TRUE(nav.pop("done"));
    EXPECT_EQ(*busy, std::optional<kit::Value>("done"));
    EXPECT_EQ(names(nav), std::vector<std::string>{"home"});
}

TEST(Navigator, PopUntilFirstLeavesOnlyTheFirstRouteAndEndsTheOthersTopFirst) {
    kit::Navigator nav;
    auto home = watch(nav.push(page("home")));
    std::vector<std::string> ended;
    auto note = [&](const char *name) {
        return [&ended, name](kit::Task<kit::Value> t) {
            // Everything goes in as a parameter and is copied into the coroutine frame. Captures
            // would live in a closure that is destroyed while the coroutine still waits.
            [](kit::Task<kit::Value> t, std::vector<std::string> *out,
               std::string n) -> kit::Task<> {
                co_await std::move(t);
                out->push_back(n);
            }(std::move(t), &ended, name);
        };
    };
    note("a")(nav.push(page("a")));
    // This route would refuse any plain pop; popUntilFirst has to remove it all the same.
    note("b")(nav.push(page("b"), kit::RouteOptions{0, [] { return false; }}));
    note("c")(nav.push(page("c")));
    int topChanges = 0;
    // Connected after the pushes, so it counts only what popUntilFirst emits: one signal although
    // three routes go.
    QObject::connect(&nav, &kit::Navigator::topChanged, [&] { ++topChanges; });

    nav.popUntilFirst();
    EXPECT_EQ(names(nav), std::vector<std::string>{"home"});
    EXPECT_EQ(nav.currentWidget()->objectName(), "home");
    EXPECT_EQ(ended, (std::vector<std::string>{"c", "b", "a"})) << "a refusing route goes too";
    EXPECT_EQ(topChanges, 1);
    EXPECT_FALSE(home->has_value());
    runDeferredDeletes();
    EXPECT_EQ(nav.count(), 1);

    nav.popUntilFirst();
    EXPECT_EQ(names(nav), std::vector<std::string>{"home"}) << "nothing above: nothing happens";
}

TEST(Navigator, AFadeRouteFadesInOverItsLengthOnTheClock) {
    // Declared before the navigator, so the fade starts on this clock and the clock outlives it.
    testing_support::FakeClock clock;
    kit::Navigator nav;
    nav.push(page("splash"));
    // The nullptr is the result for "splash"; 300 is the length of the fade in milliseconds.
    nav.replace(page("home"), nullptr, kit::RouteOptions{300, {}});
    QWidget *home = nav.top();
    auto *fx = qobject_cast<QGraphicsOpacityEffect *>(home->graphicsEffect());
    ASSERT_NE(fx, nullptr);
    EXPECT_DOUBLE_EQ(fx->opacity(), 0.0);
    clock.advance(150);
    // 150 of 300 ms is 0.5. The tolerance of 0.06 equals 18 ms, room for a fade that moves in
    // ticks.
    EXPECT_NEAR(fx->opacity(), 0.5, 0.06);
    clock.advance(140);
    // Now at 290 ms. The effect is checked first because fx would dangle once the page has dropped
    // it; a dropped effect counts as 1.0 and fails the check.
    EXPECT_LT(home->graphicsEffect() ? fx->opacity() : 1.0, 1.0) << "not done before 300 ms";
    clock.advance(20);
    // At 310 ms the effect is gone, so fx must not be used from here on.
    EXPECT_EQ(home->graphicsEffect(), nullptr) << "the page paints plainly once faded in";
    EXPECT_EQ(clock.pendingTimers(), 0u);

    nav.push(page("plain"));
    EXPECT_EQ(nav.top()->graphicsEffect(), nullptr) << "a plain route shows at once";
}

TEST(Navigator, TheFadeOfARouteThatLeavesEarlyStops) {
    testing_support::FakeClock clock;
    kit::Navigator nav;
    nav.push(page("home"));
    nav.push(page("zoom"), kit::RouteOptions{300, {}});
    EXPECT_EQ(clock.pendingTimers(), 1u);
    nav.pop();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // Goes past the full 300 ms while the popped page still awaits deletion, so a fade that went
    // on would have time to act on it.
    clock.advance(400);
    runDeferredDeletes();
}

TEST(Navigator, OfFindsTheNavigatorHoldingAWidget) {
    kit::Navigator nav;
    auto *p = page("home");
    auto *inner = new QWidget(p);
    nav.push(p);
    EXPECT_EQ(kit::Navigator::of(inner), &nav);
    // The search begins at the widget itself, so a navigator finds itself.
    EXPECT_EQ(kit::Navigator::of(&nav), &nav);
    QWidget outside;
    EXPECT_EQ(kit::Navigator::of(&outside), nullptr);
}

// A page that waits for an answer and then writes it into itself.
class WaitingPage : public QWidget {
public:
    std::string picked;
};

kit::Task<> pickInto(WaitingPage *raw, kit::Completer<kit::Value> answer, int *resumed) {
    // Taken before the first suspension: after the wait the raw pointer could not be tested for a
    // deleted page.
    QPointer<WaitingPage> self(raw);
    // The completer is a copy that shares its state with the test's, so completing either one
    // resumes this coroutine.
    kit::Value v = co_await answer;
    // Counted before the guard, so the test sees the resumption even when the guard then ends the
    // coroutine.
    ++*resumed;
    // Leaves the coroutine when the page is gone, so the write below only touches a living page.
    KIT_GUARD(self);
    self->picked = v.get<std::string>();
}

TEST(Navigator, ACoroutineWhosePageClosedWhileItWaitedLeavesThePageAlone) {
    kit::Navigator nav;
    nav.push(page("home"));
    auto *chat = new WaitingPage();
    nav.push(chat);
    int resumed = 0;

    kit::Completer<kit::Value> first;
    pickInto(chat, first, &resumed);
    first.complete("first");
    EXPECT_EQ(chat->picked, "first") << "the page is still shown: the answer lands";

    kit::Completer<kit::Value> late;
    pickInto(chat, late, &resumed);
    QPointer<WaitingPage> watchChat(chat);
    EXPECT_TRUE(nav.pop());
    // The page must really be destroyed before the late answer, or the guard would still see a
    // living object.
    runDeferredDeletes();
    ASSERT_TRUE(watchChat.isNull());
    late.complete("late"); // would write into freed memory without the guard
    EXPECT_EQ(resumed, 2) << "the coroutine ran on and stopped at its guard";
}

} // namespace
