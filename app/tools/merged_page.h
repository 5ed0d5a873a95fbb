#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/ui/virtual_list.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace sarn {

class Avatar;

// One row of the merged-history viewer: avatar, display name, who forwarded it, time, body.
class MergedRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatar = 36;

    explicit MergedRow(QWidget *parent = nullptr);
    // Shows `message`, forwarded by `forwarder` (a display name).
    void bind(const chatcore::Message &message, const QString &forwarder);

    Avatar *avatar() const { return _avatar; }
    QLabel *name() const { return _name; }
    QLabel *forwardedBy() const { return _forwardedBy; }
    QLabel *time() const { return _time; }
    QWidget *body() const { return _body; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Avatar *_avatar;
    QLabel *_name;
    QLabel *_forwardedBy;
    QLabel *_time;
    QWidget *_bodyHolder;
    QWidget *_body = nullptr;
};

// The viewer of a merged-history message: the messages forwarded together in it, in their
// stored order. Nothing in it can be tapped or opened.
class MergedPage : public QWidget, private kit::VirtualList::Source {
    Q_OBJECT
public:
    explicit MergedPage(chatcore::Message message, QWidget *parent = nullptr);

    // The title: the merge element's, else "聊天记录".
    const QString &title() const { return _title; }
    const std::vector<chatcore::Message> &messages() const { return _messages; }
    // Every row says it was forwarded by this person: the merged message's sender as this
    // device names them, never a name carried inside the merged messages.
    const QString &forwarder() const { return _forwarder; }
    kit::VirtualList *list() const { return _list; }
    MergedRow *rowAt(int index) const;

    // The display name of a merged message: its sender's nickname, else its sender id.
    static QString displayName(const chatcore::Message &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int count() const override;
    QString key(int index) const override;
    QWidget *createRow(QWidget *parent) override;
    void bindRow(QWidget *row, int index) override;
    void fitTitle();

    chatcore::Message _message;
    QString _title;
    QString _forwarder;
    std::vector<chatcore::Message> _messages;
    QLabel *_titleLabel;
    kit::VirtualList *_list;
};

} // namespace sarn
