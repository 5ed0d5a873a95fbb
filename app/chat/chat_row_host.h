#pragma once

#include "app/chat/rows/row_host.h"

namespace sarn {

class ChatPage;

// The conversation screen as its message rows see it. A member of the screen rather than a base:
// the screen's own fields `userID`, `groupID` and `title` carry the names of these getters. It
// reads the screen's private state and calls its private operations (it is the screen's friend);
// the rows see only this interface.
class ChatPageRows : public ChatRowHost {
public:
    explicit ChatPageRows(ChatPage &page) : _page(page) {}

    std::optional<QString> userID() const override;
    std::optional<QString> groupID() const override;
    QString title() const override;
    QWidget *screen() override;
    const ShownMessages &shown() const override;
    bool isRevoked(const QString &clientMsgID) const override;
    bool isReadId(const QString &clientMsgID) const override;
    std::optional<QString> translation(const QString &serverMsgID) const override;
    int transState(const QString &serverMsgID) const override;
    kit::ValueNotifier<std::optional<QString>> &hoverId() override;
    DoubleTapGate &tapGate() override;
    std::optional<SendAction> retryAction(const chatcore::Message &message) const override;
    bool mine(const chatcore::Message &message) const override;
    bool canReact(const chatcore::Message &message) const override;
    void onLongPress(const chatcore::Message &message, QPoint globalPos) override;
    void emojiReply(const chatcore::Message &message) override;
    void translate(const chatcore::Message &message) override;
    void joinGroupCall() override;
    void gotoMessage(const chatcore::Message &message) override;
    void sendWithPlaceholder(const chatcore::Message &placeholder, SendAction action) override;
    void setStatus(const chatcore::Message &message, std::int64_t status) override;
    void removeMessage(const chatcore::Message &message) override;
    void redraw() override;
    int windowWidth() const override;
    int newestReadOwn() const override;
    // The shown list or what was read has changed.
    void forgetReadMark() { _newestReadOwn.reset(); }
    // `added` messages went in front of the shown list, none of them an own message read.
    void shiftReadMark(int added) {
        if (_newestReadOwn && *_newestReadOwn >= 0) *_newestReadOwn += added;
    }
    QWidget *reactionChips(const chatcore::Message &message, QWidget *parent) override;

private:
    ChatPage &_page;
    // Looked up once per shown list: rows far down a long list ask for it on every bind.
    mutable std::optional<int> _newestReadOwn;
};

} // namespace sarn
