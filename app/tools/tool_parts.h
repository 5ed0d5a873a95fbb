#pragma once

#include "kit/ui/plain_label.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPixmap>

namespace sarn {

// A search field with a magnifier in front of the text.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    SearchField(const QString &hint, QWidget *parent = nullptr);
};

// A label that wraps its text over at most `maxLines` lines and cuts the rest with "…".
class ElidedLabel : public kit::PlainLabel {
    Q_OBJECT
public:
    ElidedLabel(QString text, int maxLines, QWidget *parent = nullptr);
    // The whole text, before cutting.
    const QString &fullText() const { return _full; }
    // The lines as shown, joined by "\n".
    QString shownText() const { return text(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refit();

    QString _full;
    int _maxLines;
    int _fittedWidth = -1;
};

// An on/off switch: a rounded track with a knob, the accent colour when on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace sarn
