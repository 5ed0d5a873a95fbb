#pragma once

#include <QString>
#include <QWidget>

namespace sarn {

// Text wrapped over at most `maxLines` lines of the widget's width, the last one cut with "…"
// when the text goes on.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(QString text, int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return _text; }
    // The lines as painted at `width`.
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    int _maxLines;
};

} // namespace sarn
