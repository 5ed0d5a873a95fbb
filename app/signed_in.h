#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace sarn {

// Who is signed in, for the services below the IM session that act for the user: the stores,
// translation, the local media services and the calls. ImService keeps it current (its
// `userID`, `imToken`, `lang` and `inForeground` are these fields); nothing else writes it.
struct SignedIn {
    // Coroutines of a finished test may still read it through a retired ImService.
    static constexpr bool kRetainOnDrop = true;

    static SignedIn &I();

    // None while signed out.
    std::optional<QString> userID;
    QString imToken;
    // The user's own language: the target of message translation and of announcements.
    QString lang = QStringLiteral("zh");
    // Whether the app is in the foreground; the app shell sets it. Unset counts as background.
    std::function<bool()> inForeground;
};

} // namespace sarn
