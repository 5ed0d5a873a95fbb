#pragma once

#include "kit/task.h"

#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QStackedWidget;
class QToolButton;

namespace sarn {

class AppBar;

// The media send preview: the chosen pictures and videos, one per page, before they are sent.
// The user may drop items while more than one is left, and closes the page with the paths to
// send, in order, or with none. It sends nothing itself.
class ImagePreviewPage : public QWidget {
    Q_OBJECT
public:
    explicit ImagePreviewPage(QStringList paths, QWidget *parent = nullptr);

    // Pushes the page on the navigator of `context` (the root navigator when it has none); the
    // paths to send, never empty, or none when the user cancels or goes back.
    static kit::Task<std::optional<QStringList>> pick(QWidget *context, QStringList paths);

    // The paths still to send.
    const QStringList &paths() const { return _paths; }
    int index() const { return _index; }
    // Shows page `index` (clamped); the title follows.
    void showPage(int index);
    // Drops the path shown.
    void _remove();

    QString title() const;
    QWidget *pageAt(int index) const;
    QWidget *currentPage() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QWidget *makePage(const QString &path);
    void rebuild();
    void send();

    QStringList _paths;
    int _index = 0;
    AppBar *_bar;
    QToolButton *_delete;
    QStackedWidget *_pager;
    std::vector<QWidget *> _pages;
    QToolButton *_prev;
    QToolButton *_next;
    QPushButton *_cancel;
    QPushButton *_send;
    QPoint _pressAt;
};

} // namespace sarn
