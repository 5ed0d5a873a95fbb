#include "app/chat/rows/text_bubble.h"

#include "app/ui/theme.h"

#include <QFrame>
#include <QVBoxLayout>

#include <utility>

namespace sarn {

namespace {
constexpr qreal kTextPx = 15;
constexpr qreal kTranslationPx = 14;
} // namespace

TextBubble::TextBubble(Fields fields, QWidget *parent)
    : BubbleFrame(fields.mine ? rowcolor::ownBubble : rowcolor::otherBubble, parent),
      _fields(std::move(fields)) {
    setObjectName(QStringLiteral("textBubble"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(6);
    _text = rowLabel(_fields.text, kTextPx, colors::text, this);
    _text->setObjectName(QStringLiteral("textBubbleText"));
    _text->setWordWrap(true);
    _text->setTextFormat(Qt::PlainText);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(_text);
    if (_fields.translation && !_fields.translation->isEmpty()) {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        layout->addWidget(line);
        _translation = rowLabel(*_fields.translation, kTranslationPx, colors::brand, this);
        _translation->setObjectName(QStringLiteral("textBubbleTranslation"));
        _translation->setWordWrap(true);
        _translation->setTextFormat(Qt::PlainText);
        _translation->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(_translation);
    }
}

} // namespace sarn
