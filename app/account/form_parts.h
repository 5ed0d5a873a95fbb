#pragma once

#include <QFrame>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sarn {

// The pieces the account screens are built from, in one look: labelled fields, the error box,
// the buttons and links, the language drop-down and the centred scrolling column.

// A one-line field with the given object name.
QLineEdit *formField(const QString &objectName, QWidget *parent);
// The field shows "•" for every character typed.
void maskField(QLineEdit *field);
// `label` above `field`, in one column.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent);

enum class ButtonKind { filled, outlined, text, link, smallLink };
QPushButton *formButton(ButtonKind kind, const QString &text, const QString &objectName,
                        QWidget *parent);

// The five languages by their own names, the item data being the code; `code` selected.
QComboBox *languageCombo(const QString &code, const QString &objectName, QWidget *parent);
// The code of the entry picked in a languageCombo.
QString languageOf(const QComboBox *combo);

// A red error message: with `boxed`, an error icon and the text on a pale red ground; else the
// text alone. Hidden while it holds no text.
class ErrorLine : public QFrame {
    Q_OBJECT
public:
    ErrorLine(const QString &objectName, bool boxed, QWidget *parent);
    // Empty hides it.
    void setMessage(const QString &text);
    QString message() const;
    QLabel *label() const { return _text; }

private:
    QLabel *_text;
};

// A scroll area holding a column of at most `maxWidth` logical pixels, centred across and placed
// `vertical`ly (top or centre); returns the column's layout.
QVBoxLayout *centredColumn(QScrollArea *area, int maxWidth, const QString &objectName,
                           Qt::Alignment vertical = Qt::AlignTop);

} // namespace sarn
