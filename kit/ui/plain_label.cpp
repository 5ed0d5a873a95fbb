#include "kit/ui/plain_label.h"

#include <QTextDocument>
#include <QWidget>

namespace kit {

PlainLabel::PlainLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : QLabel(parent) {
    // The format before the text: QLabel parses rich text as soon as it is set.
    setTextFormat(Qt::PlainText);
    setText(text);
}

QString plainToolTip(const QString &text) {
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget *widget, const QString &text) {
    widget->setToolTip(plainToolTip(text));
}

} // namespace kit
