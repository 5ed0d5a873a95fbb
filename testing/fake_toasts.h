#pragma once

#include "platform/toasts.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace testing_support {

// A notification centre of the test's own. While it lives, `platform::Toasts::create` makes
// instances that show into it; each shown notification stays until cancelled or clicked.
class FakeToastCenter {
public:
    struct Shown {
        int id;
        QString title;
        QString body;
        QString payload;
        bool sound;
    };

    FakeToastCenter();
    ~FakeToastCenter();
    FakeToastCenter(const FakeToastCenter &) = delete;
    FakeToastCenter &operator=(const FakeToastCenter &) = delete;

    // Every show, in order, from every instance.
    std::vector<Shown> shows;
    // Every cancelled id, in order; cancelAll adds -1.
    std::vector<int> cancels;
    // The notifications on screen by id.
    std::map<int, Shown> active;
    // The identity each instance was initialised with, in order.
    std::vector<platform::ToastIdentity> inits;

    // Set to make the next operations fail with a platform error.
    bool failInit = false;
    bool failShow = false;
    // What launchPayload answers.
    std::optional<QString> launchPayload;
    bool packageIdentity = false;
    int settingsOpened = 0;

    // Clicks notification `id` of the instance that showed it last; false when none is shown.
    bool click(int id);
    // The instances made so far (each lives as long as its owner keeps it).
    int instances() const { return _made; }

private:
    friend class FakeToasts;
    std::map<int, platform::Toasts::OnResponse> _clickOf;
    int _made = 0;
};

} // namespace testing_support
