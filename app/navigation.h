#pragma once

#include "app/forward_target.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/ui/navigator.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace sarn {

struct SharedContent; // app/media/share_in.h

// What the one-to-one information screen ends with: the message picked in its search, or an
// action for the conversation screen ("cleared", "block", "report").
struct SingleChatInfoResult {
    std::optional<chatcore::Message> message;
    QString action;
};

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

    // The screens below are pushed on the navigator of `context` and end with the page's result;
    // with no navigator they end at once with none.

    // The forward picker: `count` items to send, an optional title (none: the default) and
    // subtitle, and the pick-one mode. None when the user leaves it.
    std::function<kit::Task<std::optional<ForwardResult>>(
        QWidget *context, int count, const std::optional<QString> &title,
        const std::optional<QString> &subtitle, bool pickOne)>
        forward;
    // The colleague picker of the directory, without the people in `excluded`: the ticked user
    // IDs in ticking order, or none.
    std::function<kit::Task<std::optional<std::vector<QString>>>(
        QWidget *context, const std::set<QString> &excluded, const QString &title)>
        pickMembers;
    // The media send preview of local picture and video files; the paths the user keeps, in
    // order, or none.
    std::function<kit::Task<std::optional<QStringList>>(QWidget *context, const QStringList &paths)>
        mediaPreview;
    // Searching one conversation's history; the message the user picked, or none.
    std::function<kit::Task<std::optional<chatcore::Message>>(QWidget *context,
                                                              const QString &conversationID)>
        chatSearch;
    // The group information screen; a message picked in its search, or none.
    std::function<kit::Task<std::optional<chatcore::Message>>(
        QWidget *context, const QString &groupID, const QString &title,
        const std::optional<QString> &conversationID)>
        groupInfo;
    // The one-to-one information screen; a message picked in its search, or one of the texts
    // "cleared", "block", "report", or none.
    std::function<kit::Task<std::optional<SingleChatInfoResult>>(
        QWidget *context, const QString &userID, const QString &title, bool blocked,
        const std::optional<QString> &conversationID)>
        singleChatInfo;
    // The signed-in user's profile (the me tab opens it).
    std::function<QWidget *()> profile;
    // The AI-translation consent as the settings open it (with a way back), and the desktop
    // settings; the settings show the desktop row only while the latter is set.
    std::function<QWidget *()> aiConsent;
    std::function<QWidget *()> desktopSettings;
};
Screens &screens();

// The routing payload of an offline push: compact JSON {"t":"g"|"s","g"|"u":id,"n":name} that
// tells the receiving client which conversation to open, plus "k" when `kind` is given and not
// empty ("react" marks a reaction in a group). For a one-to-one conversation `id` is the
// sender's user id, since the receiver opens the conversation with the sender.
QString buildPushEx(const QString &id, bool isGroup, const QString &name,
                    const std::optional<QString> &kind = std::nullopt);

} // namespace sarn
