#pragma once

// Small pieces the bubbles are made of. They paint their own backgrounds (no style sheets), so
// a row costs little to build while the list scrolls.

#include <QColor>
#include <QWidget>
#include <QImage>
#include <QLabel>
#include <QString>

#include <functional>

namespace sarn {

namespace rowcolor {
inline const QColor ownBubble{0xFFE2F2EBu}; // own voice, call-record and text bubbles
inline const QColor otherBubble{0xFFFFFFFFu};
inline const QColor error{0xFFD93A3Fu};
inline const QColor grey{0xFF8A948F};
inline const QColor readTick{0xFF00C853u};
inline const QColor unreadTick{0xFF9AA0A8u};
inline const QColor fileTile{0xFF1AAD66u};
inline const QColor locationStrip{0xFFEAF6EFu};
inline const QColor quoteBox{0xFFF0F2F1u};
inline const QColor cardBorder{0xFFE0E5E2u};
} // namespace rowcolor

constexpr qreal kBubbleRadius = 10;

// A bubble's box: a filled rounded rectangle, with an optional thin border, that runs `onTap`
// on a left click (a double click counts as a second tap). Without `onTap` it takes no pointer
// input, so clicks reach the row.
class BubbleFrame : public QWidget {
    Q_OBJECT
public:
    explicit BubbleFrame(QColor fill, QWidget *parent = nullptr, qreal radius = kBubbleRadius,
                         QColor border = QColor());
    void setOnTap(std::function<void()> onTap);
    bool hasTap() const { return bool(_onTap); }
    // Runs the tap as a click would (keyboard and tests).
    void tap();
    // Cuts the children to the rounded shape too (a card whose strip reaches its bottom edge).
    void setClipToShape(bool clip);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateMask();

    QColor _fill, _border;
    qreal _radius;
    bool _clip = false;
    std::function<void()> _onTap;
};

// A label in `px` pixels and `color`, with no context menu of its own (the row's opens).
QLabel *rowLabel(const QString &text, qreal px, const QColor &color, QWidget *parent);

// `_Placeholder`: fills its space with white and shows `text` centred in grey at 13 px.
class Placeholder : public QWidget {
    Q_OBJECT
public:
    explicit Placeholder(const QString &text, QWidget *parent = nullptr);
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
};

// A picture that fills its box (cover), clipped to rounded corners.
class CoverImage : public QWidget {
    Q_OBJECT
public:
    explicit CoverImage(QWidget *parent = nullptr, qreal radius = kBubbleRadius);
    void setImage(QImage image);
    const QImage &image() const { return _image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage _image;
    qreal _radius;
};

} // namespace sarn
