#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace sarn {

// One white row that is one tap target: a left-button release inside it emits `tapped`, unless
// the row is disabled.
class TapRow : public QFrame {
    Q_OBJECT
public:
    explicit TapRow(QWidget *parent = nullptr);

    // Whether the row reacts to taps (it stays drawn as it is).
    void setTappable(bool on);
    bool tappable() const { return _tappable; }

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool _tappable = true;
};

// How a settings row looks.
struct RowLook {
    // The grey text at the right (object name "<name>Value"); none when null.
    bool trailing = false;
    bool chevron = true;
    // Red label, and centred when `centred`.
    bool destructive = false;
    bool centred = false;
    // A second, smaller grey line under the label.
    QString subtitle;
};

// A row of a settings list, named `name`, with its label (object name "<name>Label").
// `value` receives the trailing label when the look asks for one.
TapRow *settingsRow(const QString &name, const QString &label, const RowLook &look, QWidget *parent,
                    QLabel **value = nullptr);

// A thin divider line between rows.
QFrame *rowDivider(QWidget *parent);
// The empty space between groups of rows.
QWidget *rowGap(QWidget *parent, int height = 12);

// A page with the app bar `title` (with the back arrow) and a scrolling column on the page's
// grey ground; returns the column's layout. Rows added to it fill its width.
QVBoxLayout *scrollingPage(QWidget *page, const QString &objectName, const QString &title);

} // namespace sarn
