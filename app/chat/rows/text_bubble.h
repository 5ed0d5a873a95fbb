#pragma once

#include "app/chat/rows/bubble_parts.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace sarn {

class LinkText;

// The text the user has selected in one message's bubble: the bubble writes it on every selection
// change, the copy action reads it. Where it lies (`whole`, the text it was made in, and the
// range in it) lets the bubble that the list builds again for the same message show it again:
// a selection lasts until the user selects or clicks elsewhere.
struct DeskSelection {
    std::optional<std::string> clientMsgID;
    QString text;
    QString whole;
    int start = 0;
    int end = 0;
};
DeskSelection &_deskSel();

// The bubble of a text or a quote's text with its translation, shown in the reader's display
// mode (TransPrefs), which it follows while it lives. A text of one to three emoji only shows
// large, without a box or translation. Own bubbles are pale green, others' white.
class TextBubble : public BubbleFrame {
    Q_OBJECT
public:
    static inline const QColor kLinkGrey{0xFF62716Bu};
    static inline const QColor kBrandGreen{0xFF087F63u};
    static inline const QColor kRetryRed{0xFFD93A3Fu};
    static constexpr qreal kRadius = 16;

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
        // The message whose row this is, also for a quote: the open/closed state of the
        // translation toggle survives the row being bound again (a translation arriving rebinds
        // it). Empty: the state lives as long as this widget.
        QString stateKey;
    };

    explicit TextBubble(Fields fields, QWidget *parent = nullptr);
    ~TextBubble() override;
    const Fields &fields() const { return _fields; }

    // Opens the hidden text (the translation in `original` mode, the source text in
    // `translated` mode).
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);
    bool emojiOnly() const { return _emojiSize.has_value(); }

    // The main text: a LinkText, or the label of the large emoji when emoji only.
    QWidget *textLabel() const { return _text; }
    // The text the main text shows.
    QString mainTextString() const;
    // The text showing the translation, as main text or in its panel; none when not shown.
    LinkText *translationLabel() const { return _translation; }
    // The small link under the content (toggle or translate link); none when there is none.
    QWidget *smallLink() const { return _smallLink; }
    // Lets the text run on one line up to `maxWidth` (the bubble's outer width) before it wraps.
    void fitTo(int maxWidth);
    // Brings the content up to the display mode and `expanded`.
    void rebuild();

private:
    // `emojiSize`: the size of the large emoji when the text is emoji only.
    TextBubble(Fields &&fields, std::optional<double> emojiSize, QWidget *parent);
    void clear();
    LinkText *mainText(const QString &text);
    QWidget *panel(const QString &label, const QString &body, LinkText **bodyLabel);
    QWidget *link(const QString &text, std::function<void()> onTap, const QColor &color,
                  bool spinner);
    QWidget *translateLink();
    void watch(LinkText *text);

    Fields _fields;
    std::optional<double> _emojiSize;
    bool _expanded = false;
    int _fitWidth = 0;
    QVBoxLayout *_layout = nullptr;
    QWidget *_text = nullptr;
    LinkText *_translation = nullptr;
    QWidget *_smallLink = nullptr;
    QMetaObject::Connection _modeListener;
};

} // namespace sarn
