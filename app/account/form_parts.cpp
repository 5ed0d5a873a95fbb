/*
 * Creates the styled Qt widgets that the account screens share and hands them back for the caller
 * to place. Most functions set an object name, a size and a style sheet on a new widget;
 * labelled() and centredColumn() also arrange widgets, the latter returning a layout for the
 * caller to fill. Colours come from the theme at the moment of creation, so a widget keeps the
 * style sheet it was built with. ErrorLine is the one piece with behaviour of its own, tying its
 * visibility to its text.
 */
#include "app/account/form_parts.h"

#include "app/l10n/language_labels.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "kit/ui/plain_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kFieldHeight = 44;
constexpr int kButtonHeight = 48;
// Written as an opaque 0xAARRGGBB value; name() in the style sheet gives #fdeced.
const QColor kErrorGround{0xFFFDECEDu};
// U+2022 BULLET, the mask of password fields.
constexpr int kMaskChar = 0x2022;

// The two-argument arg() fills %1 and %2 and leaves %3, which the second call replaces with the
// number 8226, the decimal form of 0x2022. The style sheet property expects that number, not the
// character itself.
QString fieldStyle() {
    return QStringLiteral("QLineEdit { background: #ffffff; border: 1px solid %1; "
                          "border-radius: 12px; padding: 0 12px; font-size: 15px; "
                          "lineedit-password-character: %3; } "
                          "QLineEdit:focus { border: 1.5px solid %2; }")
        .arg(colors::divider.name(), colors::brand.name())
        .arg(kMaskChar);
}

// A drop-down that draws its own chevron, since the style sheet that rounds it removes the
// style's arrow.
class ChevronCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The base class paints first, so the chevron lies on top of the rounded background.
    void paintEvent(QPaintEvent *event) override {
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colors::textSecondary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The chevron hangs on a point 20 pixels from the right edge. In a box 200 wide and 44
        // high that is (180, 23.5), and the line runs from (175, 20.5) down to (180, 25.5) and up
        // to (185, 20.5), inside the 36 pixels that the style sheet keeps for the drop-down.
        const QPointF c(width() - 20.0, height() / 2.0 + 1.5);
        p.drawPolyline(QPolygonF({c + QPointF(-5, -3), c + QPointF(0, 2), c + QPointF(5, -3)}));
    }
};

} // namespace

QLineEdit *formField(const QString &objectName, QWidget *parent) {
    auto *f = new QLineEdit(parent);
    f->setObjectName(objectName);
    f->setFixedHeight(kFieldHeight);
    f->setStyleSheet(fieldStyle());
    return f;
}

void maskField(QLineEdit *field) {
    field->setEchoMode(QLineEdit::Password);
    // Asks input methods not to predict, capitalise or remember what is typed. The call replaces
    // the field's previous hints, so hints set before maskField() are lost.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
}

// The returned box becomes the field's parent, whatever parent it was created with; destroying the
// box destroys the field too.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *l = new kit::PlainLabel(label, box);
    l->setObjectName(QStringLiteral("fieldLabel"));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 500;")
                         .arg(colors::textSecondary.name()));
    // Links label and field, so that assistive tools can name the field by its label.
    l->setBuddy(field);
    col->addWidget(l);
    field->setParent(box);
    col->addWidget(field);
    return box;
}

// The look is a style sheet on the button itself, which callers may extend by appending rules.
// Only the filled and outlined kinds get a fixed height; the others take theirs from font and
// padding.
QPushButton *formButton(ButtonKind kind, const QString &text, const QString &objectName,
                        QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    const QString brand = colors::brand.name();
    const QString grey = colors::textSecondary.name();
    const QString divider = colors::divider.name();
    switch (kind) {
    case ButtonKind::filled:
        b->setFixedHeight(kButtonHeight);
        // Note the order of the arguments: here %2 is the divider colour, for the disabled ground,
        // and %3 the grey text. The outlined kind below passes the same two the other way round.
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: #ffffff; border: none; "
                           "border-radius: 12px; font-size: 16px; font-weight: 600; "
                           "padding: 0 16px; } "
                           "QPushButton:disabled { background: %2; color: %3; }")
                .arg(brand, divider, grey));
        break;
    case ButtonKind::outlined:
        b->setFixedHeight(kButtonHeight);
        b->setStyleSheet(QStringLiteral("QPushButton { background: #ffffff; color: %1; "
                                        "border: 1.5px solid %1; border-radius: 12px; "
                                        "font-size: 15px; font-weight: 600; padding: 0 16px; } "
                                        "QPushButton:disabled { color: %2; border-color: %3; }")
                             .arg(brand, grey, divider));
        break;
    // These two share one style and differ only in the text colour, brand or link.
    case ButtonKind::text:
    case ButtonKind::link:
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                        "border: none; padding: 6px 8px; font-size: 14px; } "
                                        "QPushButton:disabled { color: %2; }")
                             .arg(kind == ButtonKind::text ? brand : colors::link.name(), grey));
        break;
    case ButtonKind::smallLink:
        b->setFlat(true);
        // This style has no rule for the disabled state, so a disabled small link keeps its grey.
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                        "border: none; padding: 4px 6px; font-size: 12px; }")
                             .arg(grey));
        break;
    }
    return b;
}

QComboBox *languageCombo(const QString &code, const QString &objectName, QWidget *parent) {
    auto *c = new ChevronCombo(parent);
    c->setObjectName(objectName);
    c->setFixedHeight(kFieldHeight);
    for (const auto &l : languageLabels())
        c->addItem(l.label, l.code);
    // findData() gives -1 for a code that is not in the list, and the first entry is selected
    // instead; an index of -1 would leave the box blank. languageOf() then returns the first
    // entry's code, not the one passed in.
    const int at = c->findData(code);
    c->setCurrentIndex(at >= 0 ? at : 0);
    c->setStyleSheet(QStringLiteral("QComboBox { background: #ffffff; border: 1px solid %1; "
                                    "border-radius: 12px; padding: 0 12px; font-size: 15px; } "
                                    "QComboBox:focus { border: 1.5px solid %2; } "
                                    "QComboBox::drop-down { border: none; width: 36px; } "
                                    "QComboBox::down-arrow { image: none; }")
                         .arg(colors::divider.name(), colors::brand.name()));
    return c;
}

// An empty string if nothing is selected.
QString languageOf(const QComboBox *combo) { return combo->currentData().toString(); }

ErrorLine::ErrorLine(const QString &objectName, bool boxed, QWidget *parent) : QFrame(parent) {
    // The plain name goes to the label further down, and the frame gets the suffix: "LoginError"
    // names the text and "LoginErrorBox" the frame around it.
    setObjectName(objectName + QStringLiteral("Box"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(8);
    if (boxed) {
        // The selector names this frame, so the ground and rounding do not spread to the icon and
        // label inside.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }")
                          .arg(this->objectName(), kErrorGround.name()));
        row->setContentsMargins(12, 10, 12, 10);
        auto *mark = new kit::PlainLabel(this);
        mark->setObjectName(QStringLiteral("errorIcon"));
        mark->setPixmap(iconPixmap(IconKind::error, 18, colors::error, devicePixelRatioF()));
        mark->setFixedSize(18, 18);
        // Kept at the top, so the icon stays beside the first line when the message wraps.
        row->addWidget(mark, 0, Qt::AlignTop);
    } else {
        row->setContentsMargins(0, 0, 0, 0);
    }
    _text = new kit::PlainLabel(this);
    _text->setObjectName(objectName);
    _text->setWordWrap(true);
    // Lets the user select the message with the mouse, for copying.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setStyleSheet(QStringLiteral("color: %1; font-size: 13.5px; background: transparent;")
                             .arg(colors::error.name()));
    row->addWidget(_text, 1);
    // Matches the empty text at the start. A hidden widget takes no room in a box layout, so a
    // form without an error shows no gap.
    hide();
}

void ErrorLine::setMessage(const QString &text) {
    _text->setText(text);
    setVisible(!text.isEmpty());
}

// isHidden() tells whether this widget itself was hidden, unlike !isVisible(), which is also true
// while the window around it is not shown. A message set before the page appears is therefore
// still reported.
QString ErrorLine::message() const { return isHidden() ? QString() : _text->text(); }

QVBoxLayout *centredColumn(QScrollArea *area, int maxWidth, const QString &objectName,
                           Qt::Alignment vertical) {
    // Lets the inner widget grow to the full viewport; without it the widget would keep its own
    // size, leaving no spare room to centre the column in.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; "
                                       "margin: 2px; } "
                                       "QScrollBar::handle:vertical { background: %1; "
                                       "border-radius: 2px; min-height: 40px; } "
                                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; } "
                                       "QScrollBar::add-page, QScrollBar::sub-page { "
                                       "background: transparent; }")
                            .arg(colors::divider.darker(115).name()));
    // Has no parent until setWidget() below gives it to the scroll area. It carries the object
    // name and paints the page ground, limited by the selector to itself.
    auto *outer = new QWidget();
    outer->setObjectName(objectName);
    outer->setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }")
                             .arg(objectName, colors::pageBackground.name()));
    auto *row = new QHBoxLayout(outer);
    row->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(outer);
    column->setMaximumWidth(maxWidth);
    // The column takes the width up to its maximum; the two stretches share what is left.
    row->addStretch(1);
    // With 1000 pixels inside the margins and a maximum of 420, the column gets 420 and each side
    // 290. With only 300 pixels it takes nearly all of them, as its stretch is 1000 against 1 and
    // 1. The alignment is vertical only, so the width is still filled while the height follows the
    // content.
    row->addWidget(column, 1000, vertical);
    row->addStretch(1);
    area->setWidget(outer);
    // Installed on the column, so callers get the parent for their widgets from parentWidget() of
    // the returned layout.
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    return col;
}

} // namespace sarn
