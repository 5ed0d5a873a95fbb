/*
 * Serves the message rows by passing their questions and orders on to the conversation screen.
 * Getters read the page's current fields, and those returning references hand out the page's own
 * objects, valid only while it lives. Coroutine operations are started with kit::launch, so a
 * row's call does not wait for their result. The only state kept here is the cached position of
 * the newest read own message, which must be cleared or shifted when the shown list changes.
 */
#include "app/chat/chat_row_host.h"

#include "app/chat/chat_page.h"
#include "app/chat/chat_reactions.h"

namespace sarn {

std::optional<QString> ChatPageRows::userID() const { return _page.userID; }

std::optional<QString> ChatPageRows::groupID() const { return _page.groupID; }

QString ChatPageRows::title() const { return _page._title(); }

QWidget *ChatPageRows::screen() { return &_page; }

const ShownMessages &ChatPageRows::shown() const { return _page._shown; }

bool ChatPageRows::isRevoked(const QString &clientMsgID) const {
    return _page._revoked.count(clientMsgID.toStdString()) > 0;
}

bool ChatPageRows::isReadId(const QString &clientMsgID) const {
    return _page._readIds.count(clientMsgID.toStdString()) > 0;
}

std::optional<QString> ChatPageRows::translation(const QString &serverMsgID) const {
    const auto it = _page._translations.find(serverMsgID.toStdString());
    if (it == _page._translations.end()) return std::nullopt;
    return it->second;
}

// A missing entry reads as 0, the same as a stored 0.
int ChatPageRows::transState(const QString &serverMsgID) const {
    const auto it = _page._transState.find(serverMsgID.toStdString());
    return it == _page._transState.end() ? 0 : it->second;
}

kit::ValueNotifier<std::optional<QString>> &ChatPageRows::hoverId() { return _page._hoverId; }

DoubleTapGate &ChatPageRows::tapGate() { return _page._tapGate; }

std::optional<SendAction> ChatPageRows::retryAction(const chatcore::Message &message) const {
    // An action is stored when sendWithPlaceholder() starts and leaves on success or removal, so a
    // failed message still has one to repeat.
    const auto it = _page._retryActions.find(message.clientMsgID.value_or(std::string()));
    if (it == _page._retryActions.end()) return std::nullopt;
    return it->second;
}

bool ChatPageRows::mine(const chatcore::Message &message) const { return _page.mine(message); }

bool ChatPageRows::canReact(const chatcore::Message &message) const {
    return _page.reactions().canReact(message);
}

void ChatPageRows::onLongPress(const chatcore::Message &message, QPoint globalPos) {
    _page._onLongPress(message, globalPos);
}

void ChatPageRows::emojiReply(const chatcore::Message &message) {
    kit::launch(_page.reactions().emojiReply(message), "emoji reply");
}

QWidget *ChatPageRows::reactionChips(const chatcore::Message &message, QWidget *parent) {
    return _page.reactions().chipsFor(message, parent);
}

void ChatPageRows::translate(const chatcore::Message &message) { _page._translate(message); }

void ChatPageRows::joinGroupCall() { _page._joinGroupCall(); }

void ChatPageRows::gotoMessage(const chatcore::Message &message) {
    kit::launch(_page._gotoMessage(message), "goto message");
}

void ChatPageRows::sendWithPlaceholder(const chatcore::Message &placeholder, SendAction action) {
    // The `true` says the placeholder is already in the list: a resend reuses its row instead of
    // inserting a second one.
    kit::launch(_page.sendWithPlaceholder(placeholder, std::move(action), true), "resend");
}

void ChatPageRows::setStatus(const chatcore::Message &message, std::int64_t status) {
    // A missing client id is passed as an empty string, which does not equal the unset id of a
    // held message, so no row is changed by accident.
    _page._setStatus(message.clientMsgID.value_or(std::string()), status);
}

void ChatPageRows::removeMessage(const chatcore::Message &message) {
    _page._removeMessage(message.clientMsgID.value_or(std::string()));
}

int ChatPageRows::newestReadOwn() const {
    // The qualified call reaches the base class's search; unqualified, it would call this override
    // again without end. Negative results are cached too, and shiftReadMark() leaves them alone,
    // while 4 with 2 messages added in front becomes 6.
    if (!_newestReadOwn) _newestReadOwn = ChatRowHost::newestReadOwn();
    return *_newestReadOwn;
}

void ChatPageRows::redraw() { _page.rebuildList(); }

int ChatPageRows::windowWidth() const {
    const QWidget *w = _page.window();
    return w ? w->width() : _page.width();
}

} // namespace sarn
