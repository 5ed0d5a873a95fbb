/*
 * Signs the user in and replaces itself with the page that should follow. submit() copies the
 * form's values into _submit(), which signs in to the account, then to the chat service with the
 * resulting session, and then obtains the next page; a failure at any of these steps ends as a
 * message in the error box. The request-access page is pushed above this one, so _submit() first
 * clears what lies on top before replacing. rebuild() shows _busy and _error and has to follow a
 * change to either.
 */
#include "app/account/login_page.h"

#include "app/account/form_parts.h"
#include "app/account/page_after_sign_in.h"
#include "app/account/request_access_page.h"
#include "app/config.h"
#include "app/l10n/l10n.h"
#include "app/session/auth_diag.h"
#include "app/session/auth_service.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/ui/theme.h"
#include "kit/binding.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"
#include "platform/launcher.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sarn {

namespace {

const QString kLogoAsset = QStringLiteral("assets/images/logo.png");

// The app logo at `side` logical pixels with rounded corners; an empty picture when the asset
// cannot be read.
QPixmap roundedLogo(int side, int radius, qreal dpr) {
    QImage logo;
    // Two failures lead to an empty picture: the asset cannot be loaded, which throws, or its
    // bytes are no readable image, which leaves `logo` null without an exception.
    try {
        logo.loadFromData(kit::Assets::load(kLogoAsset));
    } catch (const std::exception &) {
        return {};
    }
    if (logo.isNull()) return {};
    // The drawing is done in device pixels: a side of 64 at a ratio of 1.5 gives a pixmap of 96 by
    // 96.
    const int px = qRound(side * dpr);
    QPixmap out(px, px);
    // A new pixmap has undefined content, and the clip leaves the corners undrawn, so they must be
    // made transparent first.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, px, px), radius * dpr, radius * dpr);
    p.setClipPath(clip);
    p.drawImage(QRect(0, 0, px, px), logo);
    // The painter has to let go of the pixmap before it is changed and returned.
    p.end();
    // Set only after painting, because the ratio would otherwise scale the coordinates above,
    // which are already in device pixels. With it, the 96 pixels of the example show as 64 logical
    // ones.
    out.setDevicePixelRatio(dpr);
    return out;
}

void openInBrowser(const QString &url) { platform::Launcher::I().openUrl(QUrl(url)); }

} // namespace

// The language choice starts with the language the app is shown in.
LoginPage::LoginPage(QWidget *parent) : QWidget(parent), _lang(L10n::I().code()) {
    setObjectName(QStringLiteral("LoginPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QWidget#LoginPage { background: %1; }").arg(colors::pageBackground.name()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("LoginScroll"));
    QVBoxLayout *col =
        centredColumn(scroll, kColumnWidth, QStringLiteral("LoginColumn"), Qt::AlignVCenter);
    QWidget *column = col->parentWidget();
    // The stretch gives the scroll area the height that the footer leaves. The footer is added to
    // the outer layout, so its links stay in view while the form scrolls.
    outer->addWidget(scroll, 1);

    auto *logo = new kit::PlainLabel(column);
    logo->setObjectName(QStringLiteral("LoginLogo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    logo->setPixmap(roundedLogo(kLogoSize, kLogoRadius, devicePixelRatioF()));
    col->addWidget(logo, 0, Qt::AlignHCenter);

    auto *name = new kit::PlainLabel(QStringLiteral("Sarn Me"), column);
    name->setObjectName(QStringLiteral("LoginProduct"));
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(
        QStringLiteral("font-size: 28px; font-weight: 700; color: %1;").arg(colors::text.name()));
    col->addWidget(name);
    auto *tagline = new kit::PlainLabel(tl(QStringLiteral("Sarn 团队沟通")), column);
    tagline->setObjectName(QStringLiteral("LoginTagline"));
    tagline->setAlignment(Qt::AlignCenter);
    tagline->setStyleSheet(
        QStringLiteral("font-size: 13px; color: %1;").arg(colors::textSecondary.name()));
    col->addWidget(tagline);
    col->addSpacing(10);

    _email = formField(QStringLiteral("LoginEmail"), column);
    // Hints for on-screen keyboards only; they do not check the address.
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    col->addWidget(labelled(tl(QStringLiteral("邮箱")), _email, column));
    _password = formField(QStringLiteral("LoginPassword"), column);
    maskField(_password);
    col->addWidget(labelled(tl(QStringLiteral("密码")), _password, column));
    _langBox = languageCombo(_lang, QStringLiteral("LoginLang"), column);
    col->addWidget(
        labelled(tl(QStringLiteral("我的语言（别人的消息会翻译成它）")), _langBox, column));
    // Connected after languageCombo() has made its selection, so _lang follows later changes only.
    // The choice is not applied here; it takes effect when submit() passes it on.
    connect(_langBox, &QComboBox::currentIndexChanged, this,
            [this] { _lang = languageOf(_langBox); });

    _errorBox = new ErrorLine(QStringLiteral("LoginError"), true, column);
    col->addWidget(_errorBox);
    _button = formButton(ButtonKind::filled, QString(), QStringLiteral("LoginButton"), column);
    connect(_button, &QPushButton::clicked, this, [this] { submit(); });
    col->addWidget(_button);
    auto *request = formButton(ButtonKind::link, tl(QStringLiteral("没有账号？申请开通")),
                               QStringLiteral("LoginRequestAccess"), column);
    connect(request, &QPushButton::clicked, this, [this] { openRequestAccess(); });
    col->addWidget(request, 0, Qt::AlignHCenter);

    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("LoginFooter"));
    auto *links = new QHBoxLayout(footer);
    links->setContentsMargins(12, 4, 12, 8);
    links->setSpacing(4);
    // The stretch in front pushes both links to the right edge.
    links->addStretch(1);
    auto *privacy = formButton(ButtonKind::smallLink, tl(QStringLiteral("隐私政策")),
                               QStringLiteral("LoginPrivacy"), footer);
    connect(privacy, &QPushButton::clicked, this, [] { openInBrowser(Config::privacyUrl()); });
    auto *terms = formButton(ButtonKind::smallLink, tl(QStringLiteral("服务条款")),
                             QStringLiteral("LoginTerms"), footer);
    connect(terms, &QPushButton::clicked, this, [] { openInBrowser(Config::termsUrl()); });
    links->addWidget(privacy);
    links->addWidget(terms);
    outer->addWidget(footer);

    setFocusProxy(_email);
    rebuild();
}

void LoginPage::rebuild() {
    _button->setText(_busy ? tl(QStringLiteral("请稍候…")) : tl(QStringLiteral("登录")));
    _button->setEnabled(!_busy);
    // An empty text hides the box, so a missing error needs no separate case.
    _errorBox->setMessage(_error.value_or(QString()));
}

void LoginPage::openRequestAccess() {
    // Without a navigator around the page the link does nothing. The sign-in page stays below the
    // pushed one with its fields as they were.
    if (auto *nav = kit::Navigator::of(this))
        kit::launch(nav->push(new RequestAccessPage()), "access request");
}

void LoginPage::submit() {
    // Also covers calls that do not come from the button, which is disabled during a sign-in.
    if (_busy) return;
    _busy = true;
    _error.reset();
    rebuild();
    // Spaces around the address are removed, as they easily come along when pasting; the password
    // goes as typed, since a space can be part of it. All values are copies, so later edits in the
    // form do not reach the running sign-in.
    kit::launch(
        _submit(QPointer<LoginPage>(this), _email->text().trimmed(), _password->text(), _lang),
        "sign-in");
}

kit::Task<> LoginPage::_submit(QPointer<LoginPage> self, QString email, QString password,
                               QString lang) {
    // Until the navigator takes it, this coroutine is the page's only holder, so each early exit
    // below that may have one must delete it.
    QWidget *next = nullptr;
    std::exception_ptr failure;
    try {
        AuthService auth;
        auto signIn = auth.login(email, password);
        // Wraps the account sign-in alone, under its own label; the chat sign-in and the choice of
        // the next page run outside it.
        auto diagnosed = AuthDiag::I().run(QStringLiteral("login.chat"), std::move(signIn));
        const Session session = co_await std::move(diagnosed);
        // Needs the session from the step before, so the steps run one after another and the first
        // exception skips the rest.
        auto im = ImService::I().login(session, lang);
        co_await std::move(im);
        auto after = pageAfterSignIn();
        next = co_await std::move(after);
    } catch (...) {
        // The exception is kept whole, as friendlyError() makes its message from it.
        failure = std::current_exception();
    }
    // The sign-in page may have been closed during the waits. A plain check is used because the
    // page just built has to be deleted before returning; deleting null, after a failure, does
    // nothing.
    if (self.isNull()) {
        delete next;
        co_return;
    }
    self->_busy = false;
    // `next` is still null here: it is assigned by the last step of the try block, so a failure
    // means that no page was received.
    if (failure) {
        self->_error = friendlyError(failure);
        self->rebuild();
        co_return;
    }
    // The button becomes usable again before the page is replaced, which matters if the
    // replacement is dropped below.
    self->rebuild();
    auto *nav = kit::Navigator::of(self.data());
    // Pages opened from the sign-in screen meanwhile (the access request) leave with it.
    while (nav && nav->top() != self.data() && nav->pop()) {
    }
    // The loop above also ends when a pop is refused. Replacing would then hit the wrong page, so
    // the new one is deleted and the stack stays as it is.
    if (!nav || nav->top() != self.data()) {
        delete next;
        co_return;
    }
    // Launched on its own instead of awaited, and the last step: the replacement removes this
    // page, so `self` must not be used after it.
    kit::launch(nav->replace(next), "after sign-in");
}

} // namespace sarn
