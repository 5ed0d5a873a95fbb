#pragma once

#include <QLabel>
#include <QString>

class QWidget;

namespace kit {

// The label every screen uses. A QLabel left in automatic text format takes anything that looks
// like markup as rich text, and rich text loads the files named by <img src="...">: a peer's
// nickname `<img src="/dev/zero">` would read that device until memory runs out. Names, notices,
// titles and previews come from outside, so this label shows its text as typed. A label that
// shows markup of our own sets Qt::RichText itself and escapes what it embeds.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(QWidget *parent = nullptr);
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr);
};

// A tool tip that shows `text` as typed. Qt renders a tool tip as rich text whenever the text
// might be markup, and a tool tip has no text format of its own: the text goes escaped inside a
// paragraph, which Qt always takes as rich text and shows literally. Empty stays empty (no tip).
QString plainToolTip(const QString &text);
// Sets `widget`'s tool tip to plainToolTip(text).
void setPlainToolTip(QWidget *widget, const QString &text);

} // namespace kit
