#include "app/account/login_page.h"

#include "app/l10n/l10n.h"
#include "app/account/page_after_sign_in.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sarn {

namespace {
kit::Task<Session> accountServerSignIn(QString account, QString password) {
    AuthService auth;
    auto t = auth.login(std::move(account), std::move(password));
    Session s = co_await std::move(t);
    co_return s;
}
} // namespace

LoginPage::LoginPage(QWidget *parent, SignIn signIn)
    : QWidget(parent), _signIn(signIn ? std::move(signIn) : SignIn(accountServerSignIn)) {
    setObjectName("LoginPage");
    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    auto *form = new QWidget(this);
    form->setFixedWidth(340);
    auto *col = new QVBoxLayout(form);
    auto *title = new QLabel(QStringLiteral("Sarn Me"), form);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
    col->addWidget(title);
    _account = new QLineEdit(form);
    _account->setObjectName("LoginAccount");
    _account->setPlaceholderText(tl("手机号或邮箱"));
    col->addWidget(_account);
    _password = new QLineEdit(form);
    _password->setObjectName("LoginPassword");
    _password->setPlaceholderText(tl("密码"));
    _password->setEchoMode(QLineEdit::Password);
    col->addWidget(_password);
    _error = new QLabel(form);
    _error->setObjectName("LoginError");
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: #D93A3F;"));
    _error->hide();
    col->addWidget(_error);
    _button = new QPushButton(tl("登录"), form);
    _button->setObjectName("LoginButton");
    col->addWidget(_button);
    outer->addWidget(form, 0, Qt::AlignHCenter);
    outer->addStretch();
    connect(_button, &QPushButton::clicked, this, [this] { submit(); });
    connect(_password, &QLineEdit::returnPressed, this, [this] { submit(); });
}

void LoginPage::submit() {
    if (_busy) return;
    const QString account = _account->text().trimmed();
    const QString password = _password->text();
    if (account.isEmpty() || password.isEmpty()) {
        _error->setText(tl("请输入账号和密码"));
        _error->show();
        return;
    }
    _busy = true;
    _button->setEnabled(false);
    _error->hide();
    _submit(QPointer<LoginPage>(this), account, password);
}

kit::Task<> LoginPage::_submit(QPointer<LoginPage> self, QString account, QString password) {
    std::exception_ptr failure;
    try {
        auto signInFn = self->_signIn;
        auto auth = signInFn(account, password);
        Session session = co_await std::move(auth);
        auto im = ImService::I().login(session, ImService::I().lang);
        co_await std::move(im);
    } catch (...) {
        failure = std::current_exception();
    }
    KIT_GUARD(self);
    if (failure) {
        self->_busy = false;
        self->_button->setEnabled(true);
        self->_error->setText(tl("登录失败：{0}", {friendlyError(failure).toStdString()}));
        self->_error->show();
        co_return;
    }
    auto next = pageAfterSignIn();
    QWidget *page = co_await std::move(next);
    if (self.isNull()) {
        delete page;
        co_return;
    }
    self->_busy = false;
    auto *nav = kit::Navigator::of(self.data());
    if (!nav) {
        delete page;
        co_return;
    }
    kit::launch(nav->replace(page), "after sign-in");
}

} // namespace sarn
