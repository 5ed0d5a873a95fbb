#pragma once

#include "app/stores/announcements.h"
#include "kit/task.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace sarn {

class Spinner;

// Every announcement of the store, newest as the store orders them: a red dot while unread, the
// tag "重要", the title, the time and up to two lines of the body. Opening the page refreshes the
// store; pulling the list down refreshes it again. A tap opens the announcement.
class AnnouncementsPage : public QWidget {
    Q_OBJECT
public:
    // Overscroll (wheel steps of 120 at the top of the list) that counts as a pull.
    static constexpr int kPullDistance = 240;

    explicit AnnouncementsPage(QWidget *parent = nullptr);

    // Refreshes the store with the pull indicator shown until it is done; nothing while the list
    // is empty or a pull is already running.
    void pull();
    bool pulling() const { return _pulling; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static kit::Task<> _pull(QPointer<AnnouncementsPage> self);
    void rebuild();
    QWidget *row(const Announcement &a, QWidget *parent);

    QStackedLayout *_views;
    QWidget *_empty;
    QScrollArea *_scroll;
    QVBoxLayout *_rows = nullptr;
    Spinner *_pullIndicator;
    bool _pulling = false;
    int _overscroll = 0;
};

} // namespace sarn
