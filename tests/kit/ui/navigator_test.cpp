#include "kit/errors.h"
#include "kit/ui/navigator.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using testing_support::runTask;

namespace {

QWidget *page(const char *name) {
    auto *w = new QWidget();
    w->setObjectName(name);
    return w;
}

std::vector<std::string> names(const kit::Navigator &nav) {
    std::vector<std::string> out;
    for (QWidget *w : nav.routes())
        out.push_back(w ? w->objectName().toStdString() : "<gone>");
    return out;
}

void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Records the result a push ends with, once it ends.
kit::Task<> recordInto(kit::Task<kit::Value> t, std::shared_ptr<std::optional<kit::Value>> out) {
    kit::Value v = co_await std::move(t);
    *out = std::move(v);
}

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
    nav.push(page("a"));
    auto b = watch(nav.push(page("b")));
    auto c = watch(nav.push(page("c")));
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
    EXPECT_EQ(*b, std::optional<kit::Value>(nullptr));
    EXPECT_EQ(names(nav), std::vector<std::string>{"a"});
}

TEST(Navigator, PopOnTheFirstRouteDoesNothing) {
    kit::Navigator nav;
    EXPECT_FALSE(nav.pop("x")) << "an empty navigator";
    auto first = watch(nav.push(page("only")));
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
    EXPECT_FALSE(home->has_value());
}

kit::Task<> pushAgainWhenPopped(kit::Navigator *nav, kit::Task<kit::Value> first) {
    kit::Value v = co_await std::move(first);
    nav->push(page(v.get<std::string>().c_str()));
}

TEST(Navigator, AWaiterThatPushesFindsTheStackSettled) {
    kit::Navigator nav;
    nav.push(page("home"));
    pushAgainWhenPopped(&nav, nav.push(page("picker")));
    EXPECT_TRUE(nav.pop("chat"));
    EXPECT_EQ(names(nav), (std::vector<std::string>{"home", "chat"}));
    EXPECT_EQ(nav.currentWidget()->objectName(), "chat");
}

TEST(Navigator, GoingAwayEndsEveryWaitingPushWithNull) {
    auto nav = std::make_unique<kit::Navigator>();
    auto a = watch(nav->push(page("a")));
    auto b = watch(nav->push(page("b")));
    nav.reset();
    EXPECT_EQ(*a, std::optional<kit::Value>(nullptr));
    EXPECT_EQ(*b, std::optional<kit::Value>(nullptr));
}

TEST(Navigator, PushWithoutAPageIsRefused) {
    kit::Navigator nav;
    EXPECT_THROW(nav.push(nullptr), kit::ArgumentError);
    EXPECT_THROW(nav.replace(nullptr), kit::ArgumentError);
    EXPECT_TRUE(nav.routes().empty());
}

TEST(NavigatorKey, LeadsToTheNavigatorLastBuiltWithItWhileItLives) {
    kit::NavigatorKey key;
    EXPECT_EQ(key.currentState(), nullptr) << "no navigator built yet";
    auto first = std::make_unique<kit::Navigator>(nullptr, &key);
    EXPECT_EQ(key.currentState(), first.get());
    // A rebuilt screen tree builds its navigator before the old one goes.
    auto second = std::make_unique<kit::Navigator>(nullptr, &key);
    EXPECT_EQ(key.currentState(), second.get());
    first.reset();
    EXPECT_EQ(key.currentState(), second.get()) << "the old navigator leaves the key alone";
    second.reset();
    EXPECT_EQ(key.currentState(), nullptr);
}

} // namespace
