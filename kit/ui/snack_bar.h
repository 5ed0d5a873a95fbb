#pragma once

#include "kit/clock.h"

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>

namespace kit {

// Shows short messages floating at the bottom of one area widget, one at a time: a message
// shown while another is up waits until that one has gone. Each stays for its duration on
// kit::Clock. The host belongs to its area and goes with it.
class SnackBarHost : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kDefaultMs = 4000;

    explicit SnackBarHost(QWidget *area);
    ~SnackBarHost() override;

    // The host of `w` or of its nearest ancestor that has one; none when there is none.
    static SnackBarHost *of(QWidget *w);

    // Queues a message. With an action label and handler, the bar holds a button that runs the
    // handler and closes the bar.
    void show(const QString &text, const QString &actionLabel = {},
              std::function<void()> onAction = {}, std::int64_t durationMs = kDefaultMs);
    // Closes the bar on screen now; the next queued message follows.
    void hideCurrent();
    // The bar on screen (object name "snackBar"), none between messages.
    QFrame *current() const { return _bar; }
    std::size_t queued() const { return _queue.size(); }
    QWidget *area() const { return _area; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Message {
        QString text;
        QString actionLabel;
        std::function<void()> onAction;
        std::int64_t durationMs;
    };

    void showNext();
    void place();

    QPointer<QWidget> _area;
    QPointer<QFrame> _bar;
    std::deque<Message> _queue;
    TimerPtr _timer;
};

} // namespace kit
