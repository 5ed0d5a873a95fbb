#pragma once

// What a message row reads from the conversation screen and asks of it. The screen implements
// this; the rows keep nothing of their own between binds, so every answer here is read again on
// each bind and redraw. The host outlives its rows: the screen deletes its list (and so the
// rows) before the state they read goes.

#include "app/chat/rows/shown_messages.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/change_notifier.h"
#include "kit/task.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace sarn {

class DoubleTapGate;

// The send action the sending pipeline recorded for a message: sends it again and ends with the
// message as sent (or fails, and the pipeline marks the placeholder failed).
using SendAction = std::function<kit::Task<chatcore::Message>()>;

class ChatRowHost {
public:
    virtual ~ChatRowHost() = default;

    // ---- The conversation (exactly one of userID and groupID is set).
    virtual std::optional<QString> userID() const = 0;
    virtual std::optional<QString> groupID() const = 0;
    // The title the screen shows (remark or group name, else the title it was opened with).
    virtual QString title() const = 0;
    // The screen's widget: the rows open their sheets, pages and snack bars on it, and a
    // delayed action that finds it gone (a QPointer on it) does nothing.
    virtual QWidget *screen() = 0;

    // ---- State the rows read. The screen owns it.
    // The shown messages, newest first: entry i + 1 is drawn directly above entry i.
    virtual const ShownMessages &shown() const = 0;
    // Client ids revoked while the screen is open.
    virtual bool isRevoked(const QString &clientMsgID) const = 0;
    // Client ids of own messages that the peer has read, as reported while the screen is open.
    virtual bool isReadId(const QString &clientMsgID) const = 0;
    // Translation fetched on this screen for a server message id, if any.
    virtual std::optional<QString> translation(const QString &serverMsgID) const = 0;
    // Translate state of a server message id: 1 busy, 2 failed, 3 cannot be translated, 0 none.
    virtual int transState(const QString &serverMsgID) const = 0;
    // The index in `shown()` of the newest own message the peer has read, or -1. The peer reads
    // in order, so every own message below it counts as read. The default looks it up on every
    // call; a screen with a long list keeps it with its shown list.
    virtual int newestReadOwn() const;
    // The client id of the row under the pointer, or none. Rows write it on enter and leave and
    // follow it for their hover reaction button.
    virtual kit::ValueNotifier<std::optional<QString>> &hoverId() = 0;
    // The screen's tap gate; the screen clears it when it closes.
    virtual DoubleTapGate &tapGate() = 0;
    // The send action recorded for this message (a placeholder), if any.
    virtual std::optional<SendAction> retryAction(const chatcore::Message &message) const = 0;

    // ---- Calls into the rest of the screen.
    // Whether the message was sent by the signed-in user.
    virtual bool mine(const chatcore::Message &message) const = 0;
    // Whether the message can get an emoji reaction now (false in multi-select mode).
    virtual bool canReact(const chatcore::Message &message) const = 0;
    // Opens the context menu of the message at a global position.
    virtual void onLongPress(const chatcore::Message &message, QPoint globalPos) = 0;
    // Asks for an emoji and reacts to the message.
    virtual void emojiReply(const chatcore::Message &message) = 0;
    // Asks for a translation of the message's text.
    virtual void translate(const chatcore::Message &message) = 0;
    // Joins the group's running call (group chats only).
    virtual void joinGroupCall() = 0;
    // Shows the message in its context (a quoted message), loading around it when needed.
    virtual void gotoMessage(const chatcore::Message &message) = 0;
    // Hands a message already in the list and its action to the sending pipeline; the pipeline
    // replaces it with the sent message or marks it failed again.
    virtual void sendWithPlaceholder(const chatcore::Message &placeholder, SendAction action) = 0;
    // Sets the status of the held message with this message's client id (1 sending, 3 failed).
    virtual void setStatus(const chatcore::Message &message, std::int64_t status) = 0;
    // Removes the message (by client id) from the screen's messages; nothing is asked of the IM
    // core.
    virtual void removeMessage(const chatcore::Message &message) = 0;
    // The screen rebuilds its shown list and redraws the rows.
    virtual void redraw() = 0;
    // Width of the top-level window, logical pixels: a bubble column is at most 72 % of it.
    virtual int windowWidth() const = 0;
    // The reaction chips under the bubble of a message, parented to `parent`; none when the
    // message has no reactions (or the screen shows none).
    virtual QWidget *reactionChips(const chatcore::Message &message, QWidget *parent) {
        (void)message;
        (void)parent;
        return nullptr;
    }
};

} // namespace sarn
