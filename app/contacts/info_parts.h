#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace kit {
class SnackBarHost;
}

namespace sarn {

// The section card of the information screens: a white surface with rounded corners and no
// shadow that clips its content. Rows added to it are separated by dividers.
class InfoCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRadius = 16;
    static constexpr int kInset = 16; // from the screen's sides

    explicit InfoCard(QWidget *parent = nullptr);
    void addRow(QWidget *row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *_col;
};

// One row of a card: a title, an optional subtitle, a value or widget at the right and an
// optional chevron. A tap runs the handler only while the row is tappable.
class InfoRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 52;
    static constexpr int kValueWidth = 170; // the widest a value text is shown

    InfoRow(const QString &title, const QString &objectName, QWidget *parent = nullptr);

    void setSubtitle(const QString &text);
    // A text value, on one line, cut with an ellipsis at kValueWidth.
    void setValue(const QString &text);
    void setTrailing(QWidget *widget);
    void setChevron(bool shown);
    void setTitleColor(const QColor &color);
    void setCentred();
    // The handler of a tap; none makes the row inert.
    void setOnTap(std::function<void()> onTap);
    bool tappable() const { return bool(_onTap); }
    QString valueText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *_row;
    QLabel *_title;
    QLabel *_subtitle;
    QLabel *_value;
    QLabel *_chevron;
    std::function<void()> _onTap;
};

// The snack-bar host of the screen around `w`: the nearest one, else a new one on its window.
kit::SnackBarHost *snackBarsOf(QWidget *w);

} // namespace sarn
