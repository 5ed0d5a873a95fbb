#pragma once

#include "kit/value.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sarn {

// A place to send: degrees, and the label the receiver sees.
struct PickedLocation {
    double latitude = 0;
    double longitude = 0;
    QString label;

    kit::Value toValue() const;
    static std::optional<PickedLocation> fromValue(const kit::Value &value);
};

// "发送位置": the user types or pastes "latitude, longitude" (as copied from a map web site) and
// an optional label, and sends. The page pops with a PickedLocation as its value; going back
// pops with nothing.
class DesktopLocationPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 520;

    explicit DesktopLocationPage(QWidget *parent = nullptr);

    QLineEdit *coordsField() const { return _coords; }
    QLineEdit *labelField() const { return _label; }
    QLabel *errorLabel() const { return _error; }
    QPushButton *sendButton() const { return _send; }
    // Checks the fields and closes the page with the place, or shows what is wrong.
    void send();

private:
    QLineEdit *_coords;
    QLineEdit *_label;
    QLabel *_error;
    QPushButton *_send;
};

} // namespace sarn
