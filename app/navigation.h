#pragma once

#include "kit/ui/navigator.h"

#include <QString>
#include <QWidget>

#include <functional>

#include <optional>

namespace chatcore {
struct Message;
}

namespace sarn {

struct SharedContent; // app/media/share_in.h

// The key of the root navigator, created once. The root view hands it to its navigator;
// services without a screen of their own reach that navigator through it. Its current state is
// none while no navigator has been built, and then no screen can be pushed.
kit::NavigatorKey &navigatorKey();

// The screens that other screens lead to. Screens meet through these, never by including one
// another; the app shell sets them once, before its first screen.
struct Screens {
    // The signed-in home.
    std::function<QWidget *()> home;
    // The sign-in screen.
    std::function<QWidget *()> signIn;
    // Pushes the password change on `nav` (forced: no way back until it is done); ends when the
    // page closes. A forced change asked for while one is showing adds none.
    std::function<kit::Task<kit::Value>(kit::Navigator *nav, bool forced)> changePassword;

    // The conversation screen: a one-to-one chat with `userID` or a group chat with `groupID`
    // (exactly one is set; an empty id counts as absent). `share` is content shared into the
    // app, sent once the first history page is in.
    std::function<QWidget *(const QString &title, const std::optional<QString> &userID,
                            const std::optional<QString> &groupID,
                            const std::optional<SharedContent> &share)>
        chat;
    // The home's contacts tab.
    std::function<QWidget *()> contactsTab;
    // The two steps of the conversation list's "+" menu; each ends when its screens close.
    std::function<kit::Task<>(QWidget *context)> startCreateGroup;
    std::function<kit::Task<>(QWidget *context)> promptStartChat;
    // The announcements list, one announcement, the settings screen (the me tab opens it).
    std::function<QWidget *()> announcements;
    std::function<QWidget *(const QString &announcementID)> announcementDetail;
    std::function<QWidget *()> settings;
    // The viewer of a merged-history message (the messages inside it).
    std::function<QWidget *(const chatcore::Message &message)> mergedHistory;
};
Screens &screens();

// The routing payload of an offline push: compact JSON {"t":"g"|"s","g"|"u":id,"n":name} that
// tells the receiving client which conversation to open, plus "k" when `kind` is given and not
// empty ("react" marks a reaction in a group). For a one-to-one conversation `id` is the
// sender's user id, since the receiver opens the conversation with the sender.
QString buildPushEx(const QString &id, bool isGroup, const QString &name,
                    const std::optional<QString> &kind = std::nullopt);

} // namespace sarn
