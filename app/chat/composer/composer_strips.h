#pragma once

#include "chatcore_kit/src/models/message.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QPushButton;

namespace sarn {

// "回复 name: preview" of the reply strip. The name is the user's own nickname for an own
// message, else the remark name with the sender's nickname (or id, or "") as fallback.
QString replyLine(const chatcore::Message &message, bool mine, const QString &ownNickname,
                  const std::optional<QString> &myID);

// One grey line naming the message being replied to, cut with an ellipsis, and a close button.
class ReplyStrip : public QWidget {
    Q_OBJECT
public:
    ReplyStrip(std::function<void()> onClose, QWidget *parent = nullptr);
    void setLine(const QString &line);
    QString line() const { return _line; }
    QToolButton *closeButton() const { return _close; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString _line;
    QLabel *_label;
    QToolButton *_close;
};

// The strip shown while a voice message records: a white dot, the seconds so far and "取消".
class RecordingStrip : public QWidget {
    Q_OBJECT
public:
    RecordingStrip(std::function<void()> onCancel, QWidget *parent = nullptr);
    void setSeconds(int seconds);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_label;
};

} // namespace sarn
