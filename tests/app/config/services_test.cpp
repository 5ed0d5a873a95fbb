// The owner of the app's services: one instance per kind, per-user resets at sign-out, fresh
// instances between tests.

#include "app/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sarn::Services;

// Destructors write here, which lets a test read the order of destruction after the objects
// themselves are gone.
std::vector<std::string> &journal() {
    static std::vector<std::string> lines;
    return lines;
}

// The default "ann" tells a fresh instance from one that was reset, whose user is "".
struct PerUser {
    std::string user = "ann";
    ~PerUser() { journal().push_back("~PerUser"); }
};

struct Shared {
    int uses = 0;
    ~Shared() { journal().push_back("~Shared"); }
};

// The constant makes dropAll() call retire() and keep the object, so references to it stay usable.
struct Retained {
    static constexpr bool kRetainOnDrop = true;
    bool retired = false;
    void retire() { retired = true; }
    ~Retained() { journal().push_back("~Retained"); }
};

// Hands over the reset together with the type; signOut() runs it. Shared is fetched without one
// and is therefore left alone.
PerUser &perUser() {
    return Services::I().get<PerUser>([](PerUser &p) { p.user.clear(); });
}

class ServicesTest : public ::testing::Test {
protected:
    // The journal is cleared after the drop, because dropping leftovers writes to it.
    void SetUp() override {
        Services::I().dropAll();
        journal().clear();
    }
    void TearDown() override { Services::I().dropAll(); }
};

TEST_F(ServicesTest, OneInstancePerKindUntilDropped) {
    Shared &a = Services::I().get<Shared>();
    a.uses = 3;
    EXPECT_EQ(&Services::I().get<Shared>(), &a);
    EXPECT_EQ(Services::I().get<Shared>().uses, 3);

    Services::I().drop<Shared>();
    EXPECT_EQ(journal(), (std::vector<std::string>{"~Shared"}));
    EXPECT_EQ(Services::I().get<Shared>().uses, 0) << "a fresh instance after a drop";
}

TEST_F(ServicesTest, SignOutResetsEveryPerUserServiceAndNothingElse) {
    perUser().user = "bob";
    Services::I().get<Shared>().uses = 2;

    Services::I().signOut();

    EXPECT_EQ(perUser().user, "") << "the per-user service forgot its user";
    EXPECT_EQ(Services::I().get<Shared>().uses, 2) << "a shared service keeps its state";
    EXPECT_TRUE(journal().empty()) << "sign-out destroys nothing";
}

// Created as Shared, Retained, PerUser and destroyed as PerUser, Shared; the retained one is
// skipped. A later get() builds a new Retained although the old one still exists.
TEST_F(ServicesTest, DropAllDestroysNewestFirstButKeepsRetainedOnesInert) {
    Services::I().get<Shared>();
    Retained &kept = Services::I().get<Retained>();
    perUser();

    Services::I().dropAll();

    EXPECT_EQ(journal(), (std::vector<std::string>{"~PerUser", "~Shared"}));
    EXPECT_TRUE(kept.retired) << "still reachable, with its timers stopped";
    EXPECT_NE(&Services::I().get<Retained>(), &kept);
    EXPECT_EQ(perUser().user, "ann");
}

} // namespace
