/*
 * Shows a message's text with its translation and lays it out again whenever the display mode or
 * the open toggle changes. The constructor settles whether the text is emoji only; such a bubble
 * keeps its single label, while others go through rebuild(), which empties the layout and picks
 * main text, panel and link. Two kinds of state outlive a bubble: the memory of open toggles and
 * the record of the current selection. A new bubble for the same message reads both, so it looks
 * like the one it replaces.
 */
#include "app/chat/rows/text_bubble.h"

#include "app/chat/rows/discard.h"
#include "app/l10n/l10n.h"
#include "app/translation/trans_prefs.h"
#include "app/ui/emoji_panel.h"
#include "app/ui/link_text.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

namespace sarn {

namespace {

constexpr qreal kTextPx = 16;
constexpr qreal kTextLine = 1.35;
constexpr qreal kPanelPx = 15;
constexpr qreal kPanelLine = 1.4;
constexpr qreal kPanelLabelPx = 10.5;
constexpr qreal kSmallPx = 12;
constexpr qreal kEmojiLine = 1.15;
constexpr int kPadX = 12;
constexpr int kPadY = 9;
constexpr int kPanelGapBoth = 8;
constexpr int kPanelGapToggle = 6;
constexpr int kLinkGap = 6;
constexpr int kSpinner = 11;
constexpr int kSpinnerGap = 6;
constexpr int kEmojiPadY = 4;
constexpr qreal kPanelRadius = 10;
constexpr double kPanelTint = 0.08;
// Bubbles remember their open toggle by message; the oldest memories go first.
constexpr std::size_t kExpandedMemory = 512;

// The set answers lookups and the deque keeps the order of insertion. Both hold the same keys, so
// a change to one needs the same change in the other.
struct ExpandedMemory {
    std::set<QString> keys;
    std::deque<QString> order;

    bool has(const QString &key) const { return keys.count(key) > 0; }
    void set(const QString &key, bool on) {
        if (!on) {
            keys.erase(key);
            std::erase(order, key);
            return;
        }
        // A key already present keeps its place, so opening a toggle again does not make it
        // younger. With 512 keys held, a new one makes 513 and the front one leaves both
        // containers.
        if (!keys.insert(key).second) return;
        order.push_back(key);
        if (order.size() > kExpandedMemory) {
            keys.erase(order.front());
            order.pop_front();
        }
    }
};

ExpandedMemory &expandedMemory() {
    static ExpandedMemory memory;
    return memory;
}

// A row of small text with an optional spinner in front; a click anywhere on it runs `onTap`. It
// draws its text itself: a label and a layout under every other message cost more to make than
// the bubble's own text.
class SmallLink : public QWidget {
public:
    SmallLink(const QString &text, std::function<void()> onTap, const QColor &color, bool spinner,
              QWidget *parent)
        : QWidget(parent), _onTap(std::move(onTap)), _text(text), _color(color) {
        setObjectName(QStringLiteral("textBubbleLink"));
        setProperty("text", text);
        setAccessibleName(text);
        QFont f = font();
        f.setPixelSize(qRound(kSmallPx));
        setFont(f);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        if (spinner) {
            _spinner = new Spinner(kSpinner, color, this);
            _spinner->setObjectName(QStringLiteral("textBubbleSpinner"));
        }
        if (_onTap) setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        // The gap above the text is part of the widget, so it takes clicks too. With a spinner the
        // text starts at 11 + 6 = 17 px, otherwise at 0.
        const QFontMetrics fm(font());
        const int lineHeight = std::max(fm.height(), _spinner ? kSpinner : 0);
        return {textLeft() + fm.horizontalAdvance(_text) + 1, kLinkGap + lineHeight};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool inert() const { return !_onTap; }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (_onTap && event->button() == Qt::LeftButton) {
            // QWidget's own handler would ignore the press and Qt would offer it to the parent;
            // accepting it makes the matching release come here.
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
            event->accept();
            // The tap may rebuild the bubble; this widget then goes later.
            auto run = _onTap;
            // Running a local copy keeps its captures alive whatever becomes of `_onTap`, and no
            // member is touched after the call.
            run();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

    void resizeEvent(QResizeEvent *) override {
        if (_spinner)
            _spinner->setGeometry(0, kLinkGap + (height() - kLinkGap - kSpinner) / 2, kSpinner,
                                  kSpinner);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(_color);
        p.drawText(QRect(textLeft(), kLinkGap, width() - textLeft(), height() - kLinkGap),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
    }

private:
    int textLeft() const { return _spinner ? kSpinner + kSpinnerGap : 0; }

    std::function<void()> _onTap;
    QString _text;
    QColor _color;
    QWidget *_spinner = nullptr;
};

// The tinted panel that holds the translation or the source text under the main text.
class TransPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = TextBubble::kBrandGreen;
        tint.setAlphaF(kPanelTint);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
    }
};

// The one text that shows the user's selection. A press in another text, or a selection made
// there, ends it: a selection shown again after a redraw has not had the focus whose loss ends it.
class SelectionHolder : public QObject {
public:
    // The new holder is stored before the old text is cleared, so whatever runs during the
    // clearing already sees the new one. The QPointer is null once the old text has been deleted,
    // and then nothing needs clearing.
    void take(LinkText *text) {
        if (_text == text) return;
        QPointer<LinkText> before = std::exchange(_text, text);
        // Reports an empty selection for the earlier text before the new one reports its own.
        if (before) before->setSelection(0, 0);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress)
            if (auto *text = qobject_cast<LinkText *>(watched)) take(text);
        return false;
    }

private:
    QPointer<LinkText> _text;
};

SelectionHolder &selectionHolder() {
    // Never destroyed: it outlives the texts it watches.
    static auto *const holder = new SelectionHolder;
    return *holder;
}

QColor fillOf(bool mine, bool emojiOnly) {
    if (emojiOnly) return QColor(Qt::transparent);
    return mine ? rowcolor::ownBubble : rowcolor::otherBubble;
}

} // namespace

DeskSelection &_deskSel() {
    static DeskSelection selection;
    return selection;
}

// std::move is just a cast here: the private constructor takes an rvalue reference, so `fields` is
// still whole when emojiOnlySize() reads its text, in whatever order the arguments are evaluated.
// Taking Fields by value there would break this.
TextBubble::TextBubble(Fields fields, QWidget *parent)
    : TextBubble(std::move(fields), emojiOnlySize(fields.text), parent) {}

// The base class is initialised first, so `fields.mine` is read before the struct is moved from;
// the body must use `_fields`.
TextBubble::TextBubble(Fields &&fields, std::optional<double> emojiSize, QWidget *parent)
    : BubbleFrame(fillOf(fields.mine, emojiSize.has_value()), parent, kRadius),
      _fields(std::move(fields)), _emojiSize(emojiSize) {
    setObjectName(QStringLiteral("textBubble"));
    _layout = new QVBoxLayout(this);
    _layout->setSpacing(0);
    if (_emojiSize) {
        _layout->setContentsMargins(0, kEmojiPadY, 0, kEmojiPadY);
        auto *label = new kit::PlainLabel(_fields.text.trimmed(), this);
        label->setObjectName(QStringLiteral("textBubbleEmoji"));
        label->setContextMenuPolicy(Qt::NoContextMenu);
        QFont f = label->font();
        f.setPixelSize(qRound(*_emojiSize));
        label->setFont(f);
        label->setMinimumHeight(qRound(*_emojiSize * kEmojiLine));
        _layout->addWidget(label);
        _text = label;
        return;
    }
    _layout->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    if (!_fields.stateKey.isEmpty()) _expanded = expandedMemory().has(_fields.stateKey);
    _modeListener = TransPrefs::I().addListener([this] { rebuild(); }, this);
    rebuild();
}

TextBubble::~TextBubble() = default;

void TextBubble::setExpanded(bool expanded) {
    _expanded = expanded;
    if (!_fields.stateKey.isEmpty()) expandedMemory().set(_fields.stateKey, expanded);
    rebuild();
}

// Deleting a layout item does not delete its widget, so the widget is discarded separately;
// spacings have none. The pointers are reset so that no accessor returns a discarded text.
void TextBubble::clear() {
    while (QLayoutItem *item = _layout->takeAt(0)) {
        // Possibly the widget whose click runs this rebuild: it goes once the event is over.
        if (QWidget *w = item->widget()) discardLater(w);
        delete item;
    }
    _text = nullptr;
    _translation = nullptr;
    _smallLink = nullptr;
}

void TextBubble::watch(LinkText *text) {
    text->installEventFilter(&selectionHolder());
    connect(text, &LinkText::selectionChanged, this, [this, text](const QString &selected) {
        // A real selection takes over first: that clears the earlier text, whose empty report
        // writes the record through its own handler. The lines below then overwrite it, so the new
        // selection remains. An empty report must not take over, or clearing a text would make it
        // the holder again.
        if (!selected.isEmpty()) selectionHolder().take(text);
        auto &sel = _deskSel();
        sel.clientMsgID =
            _fields.id ? std::optional<std::string>(_fields.id->toStdString()) : std::nullopt;
        sel.text = selected;
        sel.whole = text->plainText();
        sel.start = text->selectionStart();
        sel.end = text->selectionEnd();
    });
    // The list builds a message's row again whenever it redraws (a receipt, a revoke, a
    // translation, the menu opening): the selection made in the row before shows again.
    const DeskSelection &sel = _deskSel();
    // Main text and panel share the message id, so the full text decides which of them the range
    // belongs to. It also rejects a range made in a text that has since changed, where the offsets
    // would mark other characters.
    if (_fields.id && sel.clientMsgID && *sel.clientMsgID == _fields.id->toStdString() &&
        !sel.text.isEmpty() && sel.end > sel.start && sel.whole == text->plainText()) {
        // Copied out because `sel` refers to the shared record, which take() can overwrite through
        // the old text's empty report. A range from 3 to 8 gives start 3 and length 5.
        const int start = sel.start;
        const int length = sel.end - sel.start;
        // The text it was shown in before (hidden now) reports its end first.
        selectionHolder().take(text);
        text->setSelection(start, length);
    }
}

LinkText *TextBubble::mainText(const QString &text) {
    auto *label = new LinkText(text, kTextPx, kTextLine, colors::text, LinkText::kLinkColor, this);
    label->setObjectName(QStringLiteral("textBubbleText"));
    watch(label);
    _layout->addWidget(label);
    _text = label;
    return label;
}

// Unlike mainText() and link(), this leaves adding the box to the caller. The body text is a child
// of the box and goes with it; `bodyLabel` may be null.
QWidget *TextBubble::panel(const QString &label, const QString &body, LinkText **bodyLabel) {
    auto *box = new TransPanel(this);
    box->setObjectName(QStringLiteral("textBubblePanel"));
    box->setProperty("label", label);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(2);
    auto *head = rowLabel(label, kPanelLabelPx, kBrandGreen, box);
    QFont f = head->font();
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    head->setFont(f);
    col->addWidget(head);
    auto *text = new LinkText(body, kPanelPx, kPanelLine, colors::text, LinkText::kLinkColor, box);
    text->setObjectName(QStringLiteral("textBubblePanelText"));
    watch(text);
    col->addWidget(text);
    if (bodyLabel) *bodyLabel = text;
    return box;
}

QWidget *TextBubble::link(const QString &text, std::function<void()> onTap, const QColor &color,
                          bool spinner) {
    auto *w = new SmallLink(text, std::move(onTap), color, spinner, this);
    _layout->addWidget(w);
    _smallLink = w;
    return w;
}

// The order of the tests matters: states 3 and 1 show their notice even when no translation may be
// asked for, while states 0 and 2 then give no link.
QWidget *TextBubble::translateLink() {
    const auto &f = _fields;
    if (f.transState == 3) return link(tl(QStringLiteral("此消息无法翻译")), {}, kLinkGrey, false);
    if (!f.onTranslate && f.transState != 1) return nullptr;
    if (f.transState == 1) return link(tl(QStringLiteral("翻译中…")), {}, kLinkGrey, true);
    auto ask = [this] {
        // The request is copied first, so nothing of the bubble is read after the rebuild. Opening
        // the toggle before asking means that, where the translation sits behind it, the text
        // shows as soon as it arrives, even in a new bubble with the same state key.
        auto request = _fields.onTranslate;
        setExpanded(true);
        if (request) request();
    };
    if (f.transState == 2)
        return link(tl(QStringLiteral("翻译失败，点此重试")),
                    f.onTranslate ? std::function<void()>(ask) : std::function<void()>(), kRetryRed,
                    false);
    return link(tl(QStringLiteral("翻译")), ask, kBrandGreen, false);
}

// An empty translation counts as none. The widgets are made anew on each run, so pointers taken
// earlier from the accessors must be fetched again.
void TextBubble::rebuild() {
    if (_emojiSize) return;
    clear();
    const TransMode mode = TransPrefs::I().mode();
    const auto &f = _fields;
    const bool translated = f.translation && !f.translation->isEmpty();
    auto toggle = [this] { setExpanded(!_expanded); };
    if (translated && mode == TransMode::translated) {
        // `_translation` and `_text` are the same widget here; fitTo() checks for that so as not
        // to add panel margins to the main text.
        _translation = mainText(*f.translation);
        link(tl(_expanded ? QStringLiteral("收起原文") : QStringLiteral("查看原文")), toggle,
             kLinkGrey, false);
        if (_expanded) {
            _layout->addSpacing(kPanelGapToggle);
            LinkText *source = nullptr;
            _layout->addWidget(panel(tl(QStringLiteral("原文")), f.text, &source));
        }
    } else if (translated && mode == TransMode::both) {
        mainText(f.text);
        _layout->addSpacing(kPanelGapBoth);
        LinkText *body = nullptr;
        _layout->addWidget(panel(tl(QStringLiteral("译文")), *f.translation, &body));
        _translation = body;
    } else if (translated) {
        mainText(f.text);
        link(tl(_expanded ? QStringLiteral("收起译文") : QStringLiteral("查看译文")), toggle,
             kBrandGreen, false);
        if (_expanded) {
            _layout->addSpacing(kPanelGapToggle);
            LinkText *body = nullptr;
            _layout->addWidget(panel(tl(QStringLiteral("译文")), *f.translation, &body));
            _translation = body;
        }
    } else {
        mainText(f.text);
        translateLink();
    }
    // Fresh texts carry no minimum width, so the last column width is applied again; it is 0 until
    // fitTo() has been given one.
    if (_fitWidth > 0) fitTo(_fitWidth);
}

QString TextBubble::mainTextString() const {
    if (auto *link = qobject_cast<const LinkText *>(_text)) return link->plainText();
    if (auto *label = qobject_cast<const QLabel *>(_text)) return label->text();
    return {};
}

void TextBubble::fitTo(int maxWidth) {
    _fitWidth = maxWidth;
    auto *text = qobject_cast<LinkText *>(_text);
    if (!text || _emojiSize) return;
    int want = text->naturalWidth();
    // The 20 is the panel's left and right margin, 10 each. With texts 120 and 200 wide and a
    // column of 300, the result is max(120, 220) = 220, under the cap of 300 - 24 = 276; a
    // translation 290 wide is held to 276.
    if (_translation && _translation != text)
        want = std::max(want, _translation->naturalWidth() + 20);
    want = std::min(want, maxWidth - 2 * kPadX);
    if (want <= 0) return;
    // The bubble is as wide as its widest text, up to the column.
    _text->setMinimumWidth(want);
}

} // namespace sarn
