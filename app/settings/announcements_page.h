#pragma once

#include "app/stores/announcements.h"
#include "kit/task.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace sarn {

class PullRefresh;

// Every announcement of the store, newest as the store orders them: a red dot while unread, the
// tag "重要", the title, the time and up to two lines of the body. Opening the page refreshes the
// store; pulling the list down refreshes it again. A tap opens the announcement.
class AnnouncementsPage : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementsPage(QWidget *parent = nullptr);

    // Refreshes the store with the pull indicator shown until it is done; nothing while the list
    // is empty or a pull is already running.
    void pull();
    bool pulling() const;

private:
    void rebuild();
    QWidget *row(const Announcement &a, QWidget *parent);

    QStackedLayout *_views;
    QWidget *_empty;
    QScrollArea *_scroll;
    QVBoxLayout *_rows = nullptr;
    PullRefresh *_pull;
};

} // namespace sarn
