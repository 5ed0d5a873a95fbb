#pragma once

#include "kit/task.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace sarn {

class ErrorLine;

// The sign-in screen: the e-mail address and password of an account of the operator's account
// server, and the language other people's messages are translated into. A successful sign-in
// opens the IM session and puts the page that follows a sign-in in this screen's place.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLogoSize = 84;
    static constexpr int kLogoRadius = 22;
    static constexpr int kColumnWidth = 380;

    explicit LoginPage(QWidget *parent = nullptr);

    // The sign-in; only the sign-in button starts it.
    void submit();

    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    // The message language picked here; the interface language stays as it is.
    const QString &lang() const { return _lang; }

private:
    static kit::Task<> _submit(QPointer<LoginPage> self, QString email, QString password,
                               QString lang);
    void rebuild();
    void openRequestAccess();

    QLineEdit *_email;
    QLineEdit *_password;
    QComboBox *_langBox;
    ErrorLine *_errorBox;
    QPushButton *_button;
    QString _lang;
    bool _busy = false;
    std::optional<QString> _error;
};

} // namespace sarn
