#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

namespace testing_support {

// Names, titles and previews that a peer can choose, each of them markup. Rich text would draw
// them big, bold or as a picture read from that path; shown as typed they are harmless. The
// picture names a file that does not exist: a picture of a real device such as /dev/zero would
// read it until memory runs out, which takes the whole machine with it in a run under the address
// sanitizer (no address-space limit applies there).
inline const QStringList &hostileTexts() {
    static const QStringList texts{
        QStringLiteral("<img src=\"/nonexistent/sarn-probe.png\">"),
        QStringLiteral("<font size=7 color=red>big</font>"),
        QStringLiteral("<b>x</b>"),
    };
    return texts;
}

// Whether Qt draws `text` of a label in format `format` as rich text.
inline bool drawnAsRichText(Qt::TextFormat format, const QString &text) {
    return format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
}

// Checks that every label under `root` (and `root` itself) that carries one of `texts` shows it
// as typed, and that no tool tip carries one unescaped: Qt renders a tool tip as rich text
// whenever it might be markup. Returns how many labels showed one of the texts as typed, so that
// a caller can tell the screen showed them at all.
inline int expectShownAsTyped(QWidget *root, const QStringList &texts = hostileTexts()) {
    int shown = 0;
    QList<QLabel *> labels = root->findChildren<QLabel *>();
    if (auto *self = qobject_cast<QLabel *>(root)) labels.prepend(self);
    for (QLabel *label : labels) {
        const QString text = label->text();
        const bool rich = drawnAsRichText(label->textFormat(), text);
        for (const QString &t : texts) {
            if (text.contains(t)) {
                EXPECT_FALSE(rich) << "label " << label->objectName().toStdString()
                                   << " draws outside text as rich text: " << text.toStdString();
                if (!rich) ++shown;
            } else if (rich && text.contains(t.toHtmlEscaped())) {
                ++shown;
            }
        }
    }
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        const QString tip = w->toolTip();
        for (const QString &t : texts)
            EXPECT_FALSE(tip.contains(t)) << "tool tip of " << w->objectName().toStdString()
                                          << " holds outside text unescaped: " << tip.toStdString();
    }
    return shown;
}

} // namespace testing_support
