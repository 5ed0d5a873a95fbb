#pragma once

#include "kit/task.h"
#include "kit/value.h"

#include <QFrame>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

namespace kit {

// A modal layer over the whole window of an anchor widget: a dark barrier that takes every
// pointer event and a panel holding the content, either centred (a dialog) or along the bottom
// edge (a bottom sheet). It runs in the window's own event loop: showing returns at once, and
// the result is awaited. A tap on the barrier or Escape dismisses it (result null) when it is
// dismissible. It deletes itself once it closes.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind { dialog, bottomSheet };

    ModalOverlay(QWidget *anchor, QWidget *content, Kind kind, bool dismissible = true);
    ~ModalOverlay() override;

    // The overlay that holds `w`; none outside every overlay.
    static ModalOverlay *of(QWidget *w);

    // Closes with `result`; later calls do nothing.
    void finish(Value result);
    void dismiss() { finish(nullptr); }
    bool isFinished() const { return _finished; }
    // Ends with the value the overlay closes with; null when dismissed or destroyed first.
    Task<Value> result() const { return _done.future(); }
    // The frame around the content (object name "dialog" or "bottomSheet").
    QFrame *panel() const { return _panel; }
    Kind kind() const { return _kind; }

    // A bottom sheet no wider than `width` (centred); 0 spans the window.
    void setMaxSheetWidth(int width);

    // Dialog panels keep within these widths, in logical pixels.
    static constexpr int kDialogMinWidth = 280;
    static constexpr int kDialogMaxWidth = 440;

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    Kind _kind;
    int _maxSheetWidth = 0;
    bool _dismissible;
    bool _finished = false;
    QFrame *_panel;
    Completer<Value> _done;
};

// Shows `content` (which the overlay takes over) as a dialog over the window of `anchor`. The
// content closes it with ModalOverlay::of(widget)->finish(value).
Task<Value> showDialog(QWidget *anchor, QWidget *content, bool dismissible = true);
// The same along the bottom edge, with rounded top corners.
Task<Value> showBottomSheet(QWidget *anchor, QWidget *content, bool dismissible = true);

struct DialogButton {
    QString label;
    Value result;
    // Drawn in the error colour (property "destructive").
    bool destructive = false;
};

// A dialog with an optional title, an optional text and a row of right-aligned buttons (object
// name "dialogButton"); a button closes it with its result.
Task<Value> showMessageDialog(QWidget *anchor, const QString &title, const QString &text,
                              std::vector<DialogButton> buttons);

struct MenuEntry {
    QString label;
    Value key;
    bool destructive = false;
    QIcon icon;
};

// A bottom sheet listing `entries` (object name "sheetEntry"); ends with the key of the tapped
// entry, null when dismissed.
Task<Value> showActionSheet(QWidget *anchor, std::vector<MenuEntry> entries);

// A pop-up menu at `globalPos` with entries 48 high (object name "menuEntry"). Ends with the key
// of the chosen entry, or null when the menu closes without a choice. Returns at once; the menu
// is QApplication::activePopupWidget() while it is open.
Task<Value> showPopupMenu(QWidget *parent, QPoint globalPos, std::vector<MenuEntry> entries);

} // namespace kit
