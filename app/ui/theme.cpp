/*
 * Turns the shared colours into a palette and one application-wide style sheet, then installs both
 * together with the fonts. buildTheme() only produces values and applyTheme() changes the
 * application, so a Theme can be built without touching any widget. The palette colours what the
 * rules do not match, and the rules win where both speak. Widgets opt in to most rules through
 * their object names, so renaming a widget silently drops its styling.
 */
#include "app/ui/theme.h"

#include <QApplication>
#include <QFont>

namespace sarn {

namespace {

// This form leaves the alpha out, so a translucent colour has to go through rgba() instead.
QString hex(const QColor &c) { return c.name(QColor::HexRgb); }

QString rgba(const QColor &c) {
    // Alpha is written on QColor's scale of 0 to 255: the 70 used for selected text is about 27
    // percent opaque.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// A light tone of the brand colour, used for selections and highlights behind text.
QColor brandTint(int alpha) {
    QColor c = colors::brand;
    c.setAlpha(alpha);
    return c;
}

} // namespace

// An object name outranks a property in a selector, so #sheetEntry and #menuEntry need destructive
// rules of their own; without them their red would lose to the normal text colour. Qt does not
// restyle a button when such a property changes later, so set flat and destructive before it is
// first shown, or polish it again.
Theme buildTheme() {
    Theme t;
    QPalette &p = t.palette;
    const QColor white(Qt::white);
    // Both groups get the same colours, so a window does not change its look when it loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, colors::pageBackground);
        p.setColor(group, QPalette::WindowText, colors::text);
        p.setColor(group, QPalette::Base, white);
        p.setColor(group, QPalette::AlternateBase, colors::pageBackground);
        p.setColor(group, QPalette::Text, colors::text);
        p.setColor(group, QPalette::PlaceholderText, colors::textSecondary);
        p.setColor(group, QPalette::Button, white);
        p.setColor(group, QPalette::ButtonText, colors::text);
        p.setColor(group, QPalette::Highlight, colors::brand);
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::Link, colors::link);
        p.setColor(group, QPalette::ToolTipBase, white);
        p.setColor(group, QPalette::ToolTipText, colors::text);
        p.setColor(group, QPalette::Mid, colors::divider);
    }
    // Disabled differs only in these three text roles; its other roles keep what a default
    // QPalette holds.
    p.setColor(QPalette::Disabled, QPalette::WindowText, colors::textSecondary);
    p.setColor(QPalette::Disabled, QPalette::Text, colors::textSecondary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, colors::textSecondary);

    // The rules refer to colours by number: %1 and %8 page background, %2 brand, %3 text, %4
    // secondary text, %5 divider, %6 error, %7 the brand tint, %9 warning strip and %10 warning
    // text. The first arg() call fills %1 to %9 in one pass, and the second fills %10, the lowest
    // number left. A new colour therefore takes %11 and another arg() at the end; inserting one in
    // the middle would shift the rest.
    const QString brand = hex(colors::brand);
    const QString text = hex(colors::text);
    const QString secondary = hex(colors::textSecondary);
    const QString divider = hex(colors::divider);
    const QString err = hex(colors::error);
    // Rules pick widgets by class and object name. A property selector on a common class (QFrame
    // takes in every label) has each polish read that property by name, for every label of every
    // message row; property selectors stay on buttons.
    t.styleSheet =
        QStringLiteral(R"(
QWidget#page { background: %1; }
QFrame#divider { color: %5; max-height: 1px; border: none; background: %5; }
QWidget#appBar { background: #ffffff; color: %3; }
QLabel#appBarTitle { color: %3; font-size: 17px; font-weight: 600; }
QListView, QListWidget { background: #ffffff; color: %3; border: none; }
QPushButton#filledButton { background: %2; color: #ffffff; border: none; border-radius: 12px;
    min-height: 48px; max-height: 48px; font-size: 16px; font-weight: 600; padding: 0 16px; }
QPushButton#filledButton:disabled { background: %5; color: %4; }
QPushButton[flat="true"] { color: %2; background: transparent; border: none; padding: 6px 12px; }
QPushButton[destructive="true"] { color: %6; }
QLineEdit, QTextEdit, QPlainTextEdit { background: #ffffff; color: %3; border: 1.2px solid transparent;
    border-radius: 12px; padding: 8px 12px; selection-background-color: %7; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1.2px solid %2; }
QCheckBox::indicator:checked { background: %2; border-radius: 4px; }
QFrame#snackBar { background: #ffffff; border: 1px solid %5; border-radius: 12px; }
QLabel#snackBarText { color: %3; font-size: 13.5px; background: transparent; }
QPushButton#snackBarAction { color: %2; font-weight: 600; }
QFrame#dialog { background: #ffffff; border-radius: 20px; }
QLabel#dialogTitle { color: %3; font-size: 17px; font-weight: 600; }
QLabel#dialogText { color: %3; font-size: 14px; }
QFrame#bottomSheet { background: #ffffff; border-top-left-radius: 20px; border-top-right-radius: 20px; }
QPushButton#sheetEntry { color: %3; text-align: left; padding: 0 24px; font-size: 15px; }
QPushButton#sheetEntry[destructive="true"] { color: %6; }
QMenu#popupMenu { background: #ffffff; border: 1px solid %5; border-radius: 12px; padding: 8px 0; }
QPushButton#menuEntry { color: %3; text-align: left; padding: 0 20px; border: none; border-radius: 12px;
    background: transparent; font-size: 14px; min-width: 160px; }
QPushButton#menuEntry:hover { background: %8; }
QPushButton#menuEntry[destructive="true"] { color: %6; }
QLabel#emptyStateTitle { color: %3; font-size: 16.5px; font-weight: 600; }
QLabel#emptyStateMessage { color: %4; font-size: 13.5px; }
QFrame#statusBanner { background: %9; }
QLabel#statusBannerText { color: %10; font-size: 13px; background: transparent; }
)")
            .arg(hex(colors::pageBackground), brand, text, secondary, divider, err,
                 rgba(brandTint(70)), hex(colors::pageBackground), hex(colors::warningStrip))
            .arg(hex(colors::warningText));
    return t;
}

void applyTheme(QApplication &app, const Theme &theme) {
    QFont f = app.font();
    // Families are tried in order, so the emoji font supplies characters that the first one lacks.
    // Starting from app.font() keeps the size and weight already set.
    f.setFamilies({kUiFontFamily, kEmojiFontFamily});
    app.setFont(f);
    app.setPalette(theme.palette);
    // A style sheet set on a widget itself beats this one. StatusBanner sets its own strip and
    // text colours, so changing only the rules here does not recolour it.
    app.setStyleSheet(theme.styleSheet);
}

} // namespace sarn
