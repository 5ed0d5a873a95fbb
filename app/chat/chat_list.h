#pragma once

#include "kit/ui/virtual_list.h"

#include <QWidget>

#include <string>

namespace sarn {

class ChatPage;

// One entry of the message list: the row of a shown message, on the tint of a highlighted or
// menu-opened message, behind the check column in multi-select mode.
class ChatItem : public QWidget {
    Q_OBJECT
public:
    ChatItem(ChatPage &page, QWidget *parent);
    void bind(int index);
    // The same message now stands at `index`.
    void moveTo(int index);
    // Parked for reuse.
    void unbind();
    int index() const { return _index; }
    QWidget *row() const { return _row; }
    // The selection mark; none until the item is first bound in multi-select mode.
    QWidget *check() const { return _check; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A row whose content changed its height (a picture that loaded) has the list measure it.
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutParts();
    QWidget *ensureCheck();

    ChatPage &_page;
    int _index = -1;
    QWidget *_check = nullptr;
    QWidget *_row;
};

// The message list: `_shown` of the page, newest at the bottom; offset 0 is the newest end.
class ChatList : public kit::VirtualList, public kit::VirtualList::Source {
    Q_OBJECT
public:
    ChatList(ChatPage &page, QWidget *parent);

    int count() const override;
    QString key(int index) const override;
    QWidget *createRow(QWidget *parent) override;
    void bindRow(QWidget *row, int index) override;
    void unbindRow(QWidget *row) override;
    void moveRow(QWidget *row, int index) override;
    void openRowMenu(int index, QPoint at) override;

    // The index of the shown message with this client id, or -1.
    int indexOfId(const std::string &clientMsgID) const;
    ChatItem *item(int index) const;

protected:
    // The viewport's paint: the page colour under the rows.
    void paintEvent(QPaintEvent *event) override;

private:
    ChatPage &_page;
};

} // namespace sarn
