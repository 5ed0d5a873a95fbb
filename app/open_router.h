#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace sarn {

// A conversation to open from a notification.
struct OpenTarget {
    std::optional<QString> groupID;
    std::optional<QString> userID;
    QString name;
};

// Opens conversations asked for from outside the home (notifications). A target that arrives
// before the home has drawn its first frame waits as `pending`. Per user: a sign-out forgets
// both the pending target and that the home was ready.
class OpenRouter {
public:
    static OpenRouter &I();

    bool homeReady = false;
    std::optional<OpenTarget> pending;
    // Opens a conversation; set by the home.
    std::function<void(const OpenTarget &)> opener;

    // Opens `target` now when the home is ready, else keeps it (replacing an older one).
    void open(OpenTarget target);
    // Delivers the pending target once the home is ready.
    void flushPending();
    void forgetUser();
};

} // namespace sarn
