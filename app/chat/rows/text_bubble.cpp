#include "app/chat/rows/text_bubble.h"

#include "app/ui/theme.h"

#include <QFontMetrics>
#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace sarn {

namespace {
constexpr qreal kTextPx = 15;
constexpr qreal kTranslationPx = 14;
constexpr int kPadX = 12;
constexpr int kPadY = 9;

// The width of the longest line of a label's text, unwrapped.
int naturalWidth(const QLabel *label) {
    const QFontMetrics fm(label->font());
    int w = 0;
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w + 2;
}
} // namespace

TextBubble::TextBubble(Fields fields, QWidget *parent)
    : BubbleFrame(fields.mine ? rowcolor::ownBubble : rowcolor::otherBubble, parent),
      _fields(std::move(fields)) {
    setObjectName(QStringLiteral("textBubble"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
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

void TextBubble::fitTo(int maxWidth) {
    int want = naturalWidth(_text);
    if (_translation) want = std::max(want, naturalWidth(_translation));
    want = std::min(want, maxWidth - 2 * kPadX);
    if (want <= 0) return;
    // A word-wrapped label would otherwise pick a narrow width of its own.
    _text->setMinimumWidth(want);
    if (_translation) _translation->setMinimumWidth(want);
}

} // namespace sarn
