#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace sarn {

// A conversation to open from outside the home's own places (a notification click).
struct OpenTarget {
    std::optional<QString> groupID;
    std::optional<QString> userID;
    // The title the conversation screen shows.
    QString name;
};

// Opens conversations asked for from outside the home. A target goes to the shell's `opener`
// when the home is ready and the shell set one; else, once the home is ready, to the root
// navigator as a full page (the narrow home); until then it waits as `pending`, at most one,
// the newest. Per user: a sign-out forgets both the pending target and that the home was ready.
class OpenRouter {
public:
    static OpenRouter &I();

    // Set by the home after its first frame, cleared at sign-out.
    bool homeReady = false;
    std::optional<OpenTarget> pending;
    // Opens a conversation in the shell; set by the shell while it exists.
    std::function<void(const OpenTarget &)> opener;

    void open(OpenTarget target);
    // Opens the pending target once the home is ready; the slot is empty before it opens.
    void flushPending();
    void forgetUser();
};

// Pushes the conversation screen of a target as a full page on the root navigator (the narrow
// home's way); the app shell sets it with the screens.
std::function<void(const OpenTarget &)> &openFullPage();

} // namespace sarn
