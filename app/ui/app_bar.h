#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace sarn {

// The title bar of a page: the title and, when the user may go back, a back arrow. With the
// arrow, Escape anywhere on the page goes back as well; without it the page offers no way back
// and Escape does nothing.
class AppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    // `page` is the page the bar sits on; its key presses are watched for Escape. `onBack`
    // defaults to popping the page's navigator.
    AppBar(QString title, bool showBack, QWidget *page, std::function<void()> onBack = {});

    QLabel *title() const { return _title; }
    // None without the arrow.
    QToolButton *back() const { return _back; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void goBack();

    QWidget *_page;
    QLabel *_title;
    QToolButton *_back = nullptr;
    std::function<void()> _onBack;
};

} // namespace sarn
