/*
 * Shows a message as a single wrapped label. bind() writes the sender and preview into it and can
 * be called again for another message; heightForWidth() then depends on the text bound last.
 */
#include "app/chat/plain_row.h"

#include "app/chat/chat_page.h"
#include "app/text/message_preview.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace sarn {

namespace {
constexpr int kPadX = 14;
constexpr int kPadY = 6;
} // namespace

PlainRow::PlainRow(QWidget *parent) : QWidget(parent) {
    setObjectName("PlainRow");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    _text = new QLabel(this);
    _text->setObjectName("PlainRowText");
    _text->setWordWrap(true);
    // Without this, QLabel would guess the format, and a message that looks like markup would be
    // rendered instead of shown as typed.
    _text->setTextFormat(Qt::PlainText);
    row->addWidget(_text);
}

void PlainRow::bind(ChatPage &page, int index) {
    // The index is not checked here; it must lie within the shown messages.
    const auto &m = page._shown[static_cast<std::size_t>(index)];
    const QString who =
        page._mine(m)
            ? QString()
            : QString::fromStdString(m.senderNickname.value_or(m.sendID.value_or(std::string()))) +
                  QStringLiteral(": ");
    _text->setText(who + _body(m));
    _text->setAlignment(page._mine(m) ? Qt::AlignRight : Qt::AlignLeft);
}

int PlainRow::heightForWidth(int width) const {
    // The padding mirrors the layout margins: at width 320 the label gets 292, and a text 32 high
    // makes the row 44.
    return _text->heightForWidth(std::max(1, width - 2 * kPadX)) + 2 * kPadY;
}

} // namespace sarn
