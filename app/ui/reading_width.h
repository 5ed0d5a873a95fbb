#pragma once

#include <QWidget>

namespace sarn {

// Places its child at the top centre of the space it gets, at most `maxWidth` wide.
class ReadingWidth : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 720;

    explicit ReadingWidth(QWidget *child, int maxWidth = kMaxWidth, QWidget *parent = nullptr);
    QWidget *child() const { return _child; }
    int maxWidth() const { return _maxWidth; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QWidget *_child;
    int _maxWidth;
};

} // namespace sarn
