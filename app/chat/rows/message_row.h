#pragma once

#include "chatcore_kit/src/models/message.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QSpacerItem;
class QVBoxLayout;

namespace sarn {

class ChatRowHost;
class HoverReactButton;

// The row of one entry of the screen's shown list: the time bar above it, then either a revoke or
// system notice or the avatar and bubble column. The list creates a few of these and binds each to
// the entry it currently shows; a row keeps nothing across binds but its child widgets, so binding
// an entry again (after any change of the screen's state) draws it afresh.
class MessageRow : public QWidget {
    Q_OBJECT
public:
    explicit MessageRow(QWidget *parent = nullptr);
    ~MessageRow() override;

    // Draws entry `index` of `host.shown()`. The host outlives the binding.
    void bind(ChatRowHost &host, int index);
    // Lets go of the entry (the row is parked for reuse): no more hover tracking, no children.
    void unbind();
    // The bound entry now stands at `index` of the host's shown list (entries were added in
    // front); what it draws is unchanged.
    void moveTo(int index) { _index = index; }

    // The bound entry's client id ("" when it has none or nothing is bound).
    QString clientMsgID() const { return _clientMsgID; }
    int index() const { return _index; }
    // The bound message as the host holds it now; none when unbound or when the host's entry at
    // the index is another message.
    const chatcore::Message *message() const;
    // The column of avatar-and-bubble rows (none for notices).
    QWidget *column() const { return _column; }
    // The add-reaction button beside another's bubble, made on first need; none where the row
    // has no such button.
    HoverReactButton *ensureReactButton();

    // The height of the bound entry at this width, logical pixels. The list caches it per width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void clear();
    // Opens the message menu at `global`, or over the column when none; false for rows without
    // one (notices, an entry that has gone).
    bool openMenu(std::optional<QPoint> global);
    void buildMessage(ChatRowHost &host, int index, const chatcore::Message &m, bool mine,
                      bool continues, const QString &senderName);

    ChatRowHost *_host = nullptr;
    int _index = -1;
    QString _clientMsgID;
    bool _mine = false;
    int _kind = 0;
    QVBoxLayout *_layout = nullptr;
    // The part of the row that takes pointer input for the message (its bubble column).
    QPointer<QWidget> _column;
    // The add-reaction button's place and what it does, until the button is made.
    QSpacerItem *_reactSlot = nullptr;
    QHBoxLayout *_reactRow = nullptr;
    HoverReactButton *_reactButton = nullptr;
    std::function<void()> _react;
};

} // namespace sarn
