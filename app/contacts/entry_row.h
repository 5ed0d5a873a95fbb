#pragma once

#include "app/ui/icons.h"

#include <QAbstractButton>

class QLineEdit;

namespace sarn {

// A row that leads to another screen: an icon on a tinted square and a label.
class EntryRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kTile = 36;
    // Where the label starts, and the dividers between rows with it.
    static constexpr int kTextLeft = 16 + kTile + 12;

    EntryRow(IconKind icon, const QString &label, const QString &objectName,
             QWidget *parent = nullptr);

    QSize sizeHint() const override { return {240, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    IconKind _icon;
    bool _hover = false;
};

// The pale square with `icon` in the brand colour, as the directory rows lead with it.
QPixmap tintedTile(IconKind icon, int size, qreal dpr);

// A thin horizontal divider, indented by `indent` pixels.
QWidget *dividerLine(int indent, QWidget *parent);

// The rounded search field of the directory screens, inside a holder that gives its margins.
struct SearchBox {
    QWidget *holder;
    QLineEdit *field;
};
SearchBox searchBox(const QString &objectName, const QString &hint, QWidget *parent);

} // namespace sarn
