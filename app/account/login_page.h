#pragma once

#include "app/session/auth_service.h"
#include "kit/task.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sarn {

// The sign-in screen: account and password, signed in with the account server and then the IM
// session; on success it is replaced by the screen after sign-in.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    // The account server's sign-in; tests replace it.
    using SignIn = std::function<kit::Task<Session>(QString account, QString password)>;

    explicit LoginPage(QWidget *parent = nullptr, SignIn signIn = {});

    QLineEdit *account() const { return _account; }
    QLineEdit *password() const { return _password; }
    QLabel *error() const { return _error; }
    void submit();
    bool busy() const { return _busy; }

private:
    static kit::Task<> _submit(QPointer<LoginPage> self, QString account, QString password);

    SignIn _signIn;
    QLineEdit *_account;
    QLineEdit *_password;
    QPushButton *_button;
    QLabel *_error;
    bool _busy = false;
};

} // namespace sarn
