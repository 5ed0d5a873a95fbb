/*
 * Checks a new password locally, sends it with the current one to the side server, and closes the
 * page on success. submit() validates and launches _submit(), which returns either an error text
 * for the page or success, after which leave() pops the route. _busy blocks a second request, and
 * _changed is what lets a forced page go, through the condition that push() attaches to the route.
 */
#include "app/account/change_password_page.h"

#include "app/account/form_parts.h"
#include "app/l10n/l10n.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "app/ui/app_bar.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sarn {

namespace {

// The snack bar area of the app around `w`: the nearest host, else a new one on its window.
kit::SnackBarHost *snackBarsOf(QWidget *w) {
    if (auto *host = kit::SnackBarHost::of(w)) return host;
    return new kit::SnackBarHost(w->window());
}

} // namespace

// Tests in a fixed order and reports the first failure, so a password that is both too short and
// not repeated correctly gets the length message. An empty one also stops at the length rule.
std::optional<QString> ChangePasswordPage::validateNew(const QString &current,
                                                       const QString &newPassword,
                                                       const QString &repeated) {
    if (newPassword.size() < kMinLength) return tl(QStringLiteral("新密码至少 8 位"));
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    // The pattern must cover the whole text: "12345678" is refused, while "1234567a" passes this
    // rule.
    if (digitsOnly.match(newPassword).hasMatch()) return tl(QStringLiteral("新密码不能全是数字"));
    // Exact, case-sensitive comparison, so changing the case of one letter makes a different
    // password. It uses what the user typed as the current one; whether that is correct is for the
    // server to tell.
    if (newPassword == current) return tl(QStringLiteral("新密码不能和当前密码相同"));
    if (newPassword != repeated) return tl(QStringLiteral("两次输入的新密码不一致"));
    return std::nullopt;
}

ChangePasswordPage::ChangePasswordPage(bool forced, QWidget *parent)
    : QWidget(parent), _forced(forced) {
    paintPage(this, QStringLiteral("ChangePasswordPage"), colors::pageBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const QString title =
        forced ? tl(QStringLiteral("请先修改初始密码")) : tl(QStringLiteral("修改密码"));
    outer->addWidget(new AppBar(title, !forced, this));

    auto *scroll = new QScrollArea(this);
    QVBoxLayout *col = centredColumn(scroll, 420, QStringLiteral("PasswordColumn"));
    QWidget *column = col->parentWidget();
    outer->addWidget(scroll, 1);
    if (forced) {
        auto *explain = new kit::PlainLabel(
            tl(QStringLiteral(
                "这是管理员为你设置的临时密码。为了账号安全，请先设置你自己的密码。")),
            column);
        explain->setObjectName(QStringLiteral("PasswordExplain"));
        explain->setWordWrap(true);
        explain->setStyleSheet(
            QStringLiteral("font-size: 14px; color: %1;").arg(colors::textSecondary.name()));
        col->addWidget(explain);
    }
    // The field is created under the column, but labelled() moves it into a box together with its
    // label; the returned pointer stays valid because the widget itself is the same.
    const auto field = [&](const char *name, const QString &label) {
        QLineEdit *f = formField(QString::fromLatin1(name), column);
        maskField(f);
        col->addWidget(labelled(label, f, column));
        return f;
    };
    _current = field("PasswordCurrent", tl(QStringLiteral("当前密码")));
    _new = field("PasswordNew", tl(QStringLiteral("新密码（至少 8 位，不能全是数字）")));
    _repeated = field("PasswordRepeat", tl(QStringLiteral("再输入一次新密码")));
    _errorLine = new ErrorLine(QStringLiteral("PasswordError"), false, column);
    col->addWidget(_errorLine);
    // Created without text, as rebuild() sets it at the end of the constructor and switches it
    // with _busy.
    _button = formButton(ButtonKind::filled, QString(), QStringLiteral("PasswordSubmit"), column);
    connect(_button, &QPushButton::clicked, this, [this] { submit(); });
    col->addWidget(_button);

    // Giving the page focus puts the cursor in the first field.
    setFocusProxy(_current);
    rebuild();
}

kit::Task<kit::Value> ChangePasswordPage::push(kit::Navigator *nav, bool forced) {
    // One forced change at a time, also when a second home asks while the first page is up.
    if (forced)
        for (QWidget *route : nav->routes())
            if (auto *shown = qobject_cast<ChangePasswordPage *>(route); shown && shown->forced())
                co_return kit::Value();
    // Built without a parent; the navigator receives it in the push below.
    auto *page = new ChangePasswordPage(forced);
    kit::RouteOptions options;
    // The condition is evaluated when asked, not now: a forced page first answers false, then true
    // once _submit() has set _changed. If the page is already gone, nothing is held back.
    options.canPop = [page = QPointer(page)] { return !page || page->mayLeave(); };
    auto pushed = nav->push(page, std::move(options));
    kit::Value result = co_await std::move(pushed);
    co_return result;
}

void ChangePasswordPage::submit() {
    if (_busy) return;
    // A broken rule ends here without a request, and _busy is still false, so the user can correct
    // the fields and press again.
    if (auto broken = validateNew(_current->text(), _new->text(), _repeated->text())) {
        _error = broken;
        rebuild();
        return;
    }
    _busy = true;
    _error.reset();
    rebuild();
    // The texts are passed as copies, so typing in the fields during the request does not alter
    // what is sent.
    kit::launch(_submit(QPointer(this), _current->text(), _new->text()), "password change");
}

kit::Task<> ChangePasswordPage::_submit(QPointer<ChangePasswordPage> self, QString current,
                                        QString newPassword) {
    auto t = TranslatorApi::changePassword(ImService::I().imToken, current, newPassword);
    const std::optional<QString> answer = co_await std::move(t);
    KIT_GUARD(self);
    // A value is the error text to show, and no value means success. Only the error path clears
    // _busy; after a success the button stays disabled, even while the page waits under another
    // one to be closed.
    if (answer) {
        self->_busy = false;
        self->_error = answer;
        self->rebuild();
        co_return;
    }
    // Set before leave(), so that mayLeave() is already true when a forced page is popped.
    self->_changed = true;
    auto *nav = kit::Navigator::of(self.data());
    // The search for a snack bar area starts at the navigator where there is one, because this
    // page is about to close. Without a navigator it starts at the page, and leave() then does
    // nothing.
    snackBarsOf(nav ? static_cast<QWidget *>(nav) : self.data())
        ->show(tl(QStringLiteral("密码已修改")));
    self->leave();
}

void ChangePasswordPage::leave() {
    auto *nav = kit::Navigator::of(this);
    if (!nav) return;
    if (nav->top() == this) {
        nav->pop();
        return;
    }
    // Another page came on top meanwhile; this one leaves once it is on top again.
    connect(
        nav, &kit::Navigator::topChanged, this,
        [this, nav] {
            // Checked again because the call is queued: by the time it runs, yet another page may
            // be on top. The connection stays, so the next change of the top route gives another
            // chance, and it ends with this page. Queuing also keeps the pop out of the
            // navigator's own signal.
            if (nav->top() == this) nav->pop();
        },
        Qt::QueuedConnection);
}

void ChangePasswordPage::rebuild() {
    _errorLine->setMessage(_error.value_or(QString()));
    _button->setText(_busy ? tl(QStringLiteral("请稍候…")) : tl(QStringLiteral("确定")));
    _button->setEnabled(!_busy);
}

} // namespace sarn
