#pragma once

#include <QWidget>

class QLabel;

namespace sarn {

class ChatPage;

// A message as one line of sender and preview text, own messages on the right. The list uses it
// where no bubble of the message's kind is drawn.
class PlainRow : public QWidget {
    Q_OBJECT
public:
    explicit PlainRow(QWidget *parent = nullptr);
    void bind(ChatPage &page, int index);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QLabel *_text;
};

} // namespace sarn
