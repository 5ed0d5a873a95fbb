#pragma once

#include "app/chat/rows/bubble_parts.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;

namespace sarn {

// The bubble of a text: the selectable text and, under it, the translation when one is given.
// Own bubbles are light green, others' white. A failed text is marked by the send state around
// it. `onTranslate` and `transState` are carried for the translation display.
class TextBubble : public BubbleFrame {
    Q_OBJECT
public:
    struct Fields {
        // The message's client id; none for a quote's bubble and the unsupported-type text.
        std::optional<QString> id;
        bool mine = false;
        QString text;
        std::optional<QString> translation;
        // Asks for a translation; none where none may be asked for.
        std::function<void()> onTranslate;
        // 0 none, 1 busy, 2 failed, 3 cannot be translated.
        int transState = 0;
    };

    explicit TextBubble(Fields fields, QWidget *parent = nullptr);
    const Fields &fields() const { return _fields; }
    QLabel *textLabel() const { return _text; }
    // None when no translation is shown.
    QLabel *translationLabel() const { return _translation; }
    // Lets the text run on one line up to `maxWidth` (the bubble's outer width) before it wraps.
    void fitTo(int maxWidth);

private:
    Fields _fields;
    QLabel *_text = nullptr;
    QLabel *_translation = nullptr;
};

} // namespace sarn
