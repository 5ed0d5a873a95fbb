#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace sarn {

// The white strip under the message list that announces new reactions to the user's own
// messages (object name "reactionBarStrip"): one line of text cut with an ellipsis, the word
// "查看" and a close button ("reactionBarClose"). A tap anywhere else on the strip opens.
class ReactionBar : public QFrame {
    Q_OBJECT
public:
    ReactionBar(std::function<void()> onOpen, std::function<void()> onClose,
                QWidget *parent = nullptr);

    void setText(const QString &text);
    // The full text, before eliding.
    QString text() const { return _full; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void elide();

    std::function<void()> _onOpen;
    std::function<void()> _onClose;
    QString _full;
    QLabel *_text = nullptr;
    QToolButton *_close = nullptr;
};

} // namespace sarn
