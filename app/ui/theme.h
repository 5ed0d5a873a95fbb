#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

namespace sarn {

// Colours that carry the same meaning on every screen.
namespace colors {
inline const QColor brand{0xFF087F63u};         // selection, primary actions, translation panel
inline const QColor text{0xFF182521u};          // main text
inline const QColor textSecondary{0xFF62716Bu}; // secondary text
inline const QColor link{0xFF1A6FDBu};
inline const QColor warningStrip{0xFFFFF4DCu};
inline const QColor warningText{0xFF7A5500u};
inline const QColor warningIcon{0xFF9A6B00u};
inline const QColor error{0xFFD93A3Fu};
inline const QColor pageBackground{0xFFF5F7F6u};
inline const QColor divider{0xFFE5EBE8u};
inline const QColor paleGreen{0xFFE2F2EBu}; // the tile behind an empty state's icon
} // namespace colors

// The font family that shows Chinese; Thai and Burmese fall back to their own fonts.
inline const QString kUiFontFamily = QStringLiteral("Noto Sans CJK SC");
// The platform's colour emoji font, asked for after the text family: a character the text
// family lacks is looked for there before the system's fallback, which would draw most emoji
// as black outlines.
#ifdef Q_OS_WIN
inline const QString kEmojiFontFamily = QStringLiteral("Segoe UI Emoji");
#else
inline const QString kEmojiFontFamily = QStringLiteral("Noto Color Emoji");
#endif

// The one app theme: a palette and a style sheet that styles the widgets by kind and by the
// object names the visual kit gives them.
struct Theme {
    QPalette palette;
    QString styleSheet;
};

Theme buildTheme();
// Sets the theme's palette, style sheet and font on the application.
void applyTheme(QApplication &app, const Theme &theme = buildTheme());

} // namespace sarn
