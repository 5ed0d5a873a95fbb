#pragma once

#include "kit/clock.h"

#include <QFrame>
#include <QString>

class QLabel;

namespace sarn {

// The full-width amber strip about the connection: a spinner while busy, else the cloud-off
// icon, then the text. It has no tap action.
class StatusBanner : public QFrame {
    Q_OBJECT
public:
    static constexpr int kSpinner = 14;
    static constexpr int kIcon = 17;
    static constexpr int kGap = 10;

    StatusBanner(QString text, bool busy, QWidget *parent = nullptr);
    void set(QString text, bool busy);
    QString text() const;
    bool busy() const { return _busy; }
    // The spinner or icon in front of the text (object name "statusBannerMark").
    QWidget *mark() const { return _mark; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateSpin();

    bool _busy;
    QLabel *_text;
    QWidget *_mark;
    kit::TimerPtr _spin;
};

} // namespace sarn
