/*
 * Builds the settings list once, then keeps its changing parts current through rebuild, which
 * copies the values of the stores into the labels whenever one of them notifies. A tap starts a
 * coroutine or opens a page or web address. The coroutines outlive the tap and may outlive the
 * page, so what they need after a wait is held in values, a QPointer or a shared pointer. Signing
 * out and deleting the account both end in showSignInAlone, which clears the overlays and routes
 * of the signed-in screens.
 */
#include "app/settings/settings_page.h"

#include "app/config.h"
#include "app/desktop/chat_pane.h"
#include "app/l10n/l10n.h"
#include "app/l10n/language_labels.h"
#include "app/navigation.h"
#include "app/session/im_service.h"
#include "app/settings/diagnostics_page.h"
#include "app/settings/settings_parts.h"
#include "app/settings/sound_page.h"
#include "app/side_server/translator_api.h"
#include "app/stores/portals.h"
#include "app/stores/sound_prefs.h"
#include "app/translation/trans_prefs.h"
#include "app/ui/theme.h"
#include "app/translation/trans_mode_sheet.h"
#include "app/ui/icons.h"
#include "app/settings/version_line.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar.h"
#include "platform/launcher.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace sarn {

namespace {

// Serves both as the label's maximum width and as the width the address is elided to; the two have
// to agree, or the label would clip the text before its "…".
constexpr int kAdminValueWidth = 230;
// The maker's notice under the rows; a name, so it is the same in every language.
constexpr char kFooter[] = "Sarn Me · © VORNTEL";

void addTo(QVBoxLayout *col, std::initializer_list<QWidget *> widgets) {
    for (QWidget *w : widgets)
        col->addWidget(w);
}

// Makes one choice of the language sheet. A click finishes the surrounding overlay with the
// language code as a string, and _pickLanguage tells a choice from any other way of closing by
// that type. The "code" and "chosen" properties carry the same facts on the button itself.
QPushButton *sheetEntry(const QString &code, const QString &label, bool current, QWidget *parent) {
    auto *entry = new QPushButton(label, parent);
    entry->setObjectName(QStringLiteral("InterfaceLangEntry"));
    entry->setProperty("code", code);
    entry->setProperty("chosen", current);
    entry->setFlat(true);
    entry->setMinimumHeight(44);
    if (current)
        entry->setIcon(
            QIcon(iconPixmap(IconKind::check, 20, colors::brand, parent->devicePixelRatioF())));
    QObject::connect(entry, &QPushButton::clicked, entry, [entry, code] {
        if (auto *o = kit::ModalOverlay::of(entry)) o->finish(code.toStdString());
    });
    return entry;
}

} // namespace

// A code that is in no list comes back unchanged, so a stored preference the label table does not
// know still shows something readable in the row.
QString interfaceLanguageLabel(const QString &pref) {
    if (pref == QLatin1String("system")) return tl(QStringLiteral("跟随系统"));
    for (const auto &l : languageLabels())
        if (l.code == pref) return l.label;
    return pref;
}

// The order matters: overlays are dismissed first, then the routes are popped, and the sign-in
// screen comes last. Without a navigator or a sign-in factory it returns before touching anything,
// so the open screens stay as they are.
void showSignInAlone(QWidget *from) {
    kit::Navigator *nav = navigatorKey().currentState();
    if (!nav && from) nav = kit::Navigator::of(from);
    if (!nav || !screens().signIn) return;
    // Dialogs and sheets that are still up belong to the signed-in screens as well.
    if (QWidget *top = nav->window())
        for (auto *overlay : top->findChildren<kit::ModalOverlay *>())
            overlay->dismiss();
    // Popping leaves the first route, and replace then swaps that one. With routes A, B and C
    // open, A remains after the pop and the sign-in screen takes its place, leaving nothing to go
    // back to.
    nav->popUntilFirst();
    kit::launch(nav->replace(screens().signIn()), "sign-in after sign-out");
}

// Adds the rows from top to bottom in the order they are shown. Each value label that rebuild
// writes to is created here, so all those pointers have to be set before the first rebuild at the
// end.
SettingsPage::SettingsPage(QWidget *parent) : QWidget(parent) {
    QVBoxLayout *col =
        scrollingPage(this, QStringLiteral("SettingsPage"), tl(QStringLiteral("设置")));
    // The column layout sits on the scrolled body, not on the page, so the body is the right
    // parent for the rows.
    QWidget *body = col->parentWidget();

    auto *consent =
        settingsRow(QStringLiteral("SettingsConsent"), tl(QStringLiteral("AI 翻译授权")), {}, body);
    // The page is the context object of the connection, so the handler goes away with it. The
    // factory is looked up at the tap, and without one the tap does nothing.
    connect(consent, &TapRow::tapped, this, [this] {
        if (screens().aiConsent) kit::launch(pushPane(this, screens().aiConsent), "ai consent");
    });
    auto *language = settingsRow(QStringLiteral("SettingsLanguage"), tl(QStringLiteral("界面语言")),
                                 {.trailing = true}, body, &_languageValue);
    connect(language, &TapRow::tapped, this,
            [this] { kit::launch(_pickLanguage(this), "interface language"); });
    auto *sound = settingsRow(QStringLiteral("SettingsSound"), tl(QStringLiteral("消息提示音")),
                              {.trailing = true}, body, &_soundValue);
    connect(sound, &TapRow::tapped, this, [this] {
        kit::launch(pushPane(this, [] { return static_cast<QWidget *>(new SoundPage()); }),
                    "sound page");
    });
    auto *trans =
        settingsRow(QStringLiteral("SettingsTransMode"), tl(QStringLiteral("译文显示方式")),
                    {.trailing = true}, body, &_transValue);
    connect(trans, &TapRow::tapped, this,
            [this] { kit::launch(showTransModeSheet(this), "translation display sheet"); });
    addTo(col,
          {consent, rowDivider(body), language, rowDivider(body), sound, rowDivider(body), trans});
    // The row and its divider exist only when a desktop settings screen is registered while the
    // page is being built; the handler looks again because it reads the registry anew at each tap.
    if (screens().desktopSettings) {
        auto *desktop =
            settingsRow(QStringLiteral("SettingsDesktop"), tl(QStringLiteral("桌面设置")),
                        {.subtitle = tl(QStringLiteral("通知、窗口、发送键、更新"))}, body);
        connect(desktop, &TapRow::tapped, this, [this] {
            if (screens().desktopSettings)
                kit::launch(pushPane(this, screens().desktopSettings), "desktop settings");
        });
        addTo(col, {rowDivider(body), desktop});
    }
    auto *password =
        settingsRow(QStringLiteral("SettingsPassword"), tl(QStringLiteral("修改密码")), {}, body);
    connect(password, &TapRow::tapped, this, [this] {
        // The navigator is looked up at the tap, since the page is not yet placed under one while
        // its constructor runs.
        auto *nav = kit::Navigator::of(this);
        if (nav && screens().changePassword)
            kit::launch(screens().changePassword(nav, false), "password change");
    });
    auto *diagnostics = settingsRow(QStringLiteral("SettingsDiagnostics"),
                                    tl(QStringLiteral("连接诊断")), {}, body);
    connect(diagnostics, &TapRow::tapped, this, [this] {
        kit::launch(pushPane(this, [] { return static_cast<QWidget *>(new DiagnosticsPage()); }),
                    "diagnostics");
    });
    addTo(col, {rowDivider(body), password, rowDivider(body), diagnostics});

    auto *remove =
        settingsRow(QStringLiteral("SettingsDeleteAccount"), tl(QStringLiteral("删除账号")),
                    {.chevron = false, .destructive = true}, body);
    connect(remove, &TapRow::tapped, this,
            [this] { kit::launch(_deleteAccount(this), "delete account"); });
    addTo(col, {rowGap(body), remove});

    auto *version = settingsRow(QStringLiteral("SettingsVersion"), tl(QStringLiteral("版本")),
                                {.trailing = true, .chevron = false}, body, &_versionValue);
    // The version is only shown: the row keeps the look of the others but has an arrow cursor and
    // emits no tap.
    version->setTappable(false);
    addTo(col, {rowGap(body), version});

    // The gap and the admin row share one container, so hiding it for other users removes both and
    // leaves no double space between the neighbouring groups.
    _adminGroup = new QWidget(body);
    _adminGroup->setObjectName(QStringLiteral("SettingsAdminGroup"));
    auto *adminCol = new QVBoxLayout(_adminGroup);
    adminCol->setContentsMargins(0, 0, 0, 0);
    adminCol->setSpacing(0);
    auto *admin = settingsRow(QStringLiteral("SettingsAdmin"), tl(QStringLiteral("后台管理")),
                              {.trailing = true}, _adminGroup, &_adminValue);
    _adminValue->setMaximumWidth(kAdminValueWidth);
    // The address is shortened once, here, with the label's own font metrics; the tooltip below
    // keeps it in full.
    _adminValue->setText(_adminValue->fontMetrics().elidedText(Config::adminUrl(), Qt::ElideRight,
                                                               kAdminValueWidth));
    kit::setPlainToolTip(_adminValue, Config::adminUrl());
    connect(admin, &TapRow::tapped, this, [this] { kit::launch(_openAdmin(), "admin console"); });
    adminCol->addWidget(rowGap(_adminGroup));
    adminCol->addWidget(admin);
    col->addWidget(_adminGroup);

    auto *privacy =
        settingsRow(QStringLiteral("SettingsPrivacy"), tl(QStringLiteral("隐私政策")), {}, body);
    connect(privacy, &TapRow::tapped, this,
            [] { platform::Launcher::I().openUrl(QUrl(Config::privacyUrl())); });
    auto *terms =
        settingsRow(QStringLiteral("SettingsTerms"), tl(QStringLiteral("服务条款")), {}, body);
    connect(terms, &TapRow::tapped, this,
            [] { platform::Launcher::I().openUrl(QUrl(Config::termsUrl())); });
    addTo(col, {rowGap(body), privacy, rowDivider(body), terms});

    auto *logout = settingsRow(QStringLiteral("SettingsLogout"), tl(QStringLiteral("退出登录")),
                               {.chevron = false, .destructive = true, .centred = true}, body);
    connect(logout, &TapRow::tapped, this, [this] { kit::launch(_logout(this), "sign-out"); });
    addTo(col, {rowGap(body), logout});

    auto *footer = new kit::PlainLabel(QString::fromUtf8(kFooter), body);
    footer->setObjectName(QStringLiteral("SettingsFooter"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding: 20px 0 8px 0;")
                              .arg(colors::textSecondary.name()));
    col->addWidget(footer);
    // The stretch takes the spare height on a tall window, so the rows stay together at the top.
    col->addStretch(1);

    // All four stores lead to the same full refresh. That is cheap, as rebuild only sets texts and
    // one visibility and creates no widgets, and it spares working out which row a notification
    // concerns.
    SoundPrefs::I().addListener([this] { rebuild(); }, this);
    TransPrefs::I().addListener([this] { rebuild(); }, this);
    Portals::I().addListener([this] { rebuild(); }, this);
    L10n::I().addListener([this] { rebuild(); }, this);
    rebuild();
    // Reading the version is asynchronous, so the page appears with that value empty and fills it
    // in later.
    kit::launch(readVersion(this), "version information");
}

// Static, with the page passed as a QPointer, because the page can be destroyed while the version
// is being read; the pointer is checked after the wait, before any member is used. An unreadable
// version leaves _version unset and the row blank.
kit::Task<> SettingsPage::readVersion(QPointer<SettingsPage> self) {
    auto read = readVersionLine();
    std::optional<QString> line = co_await std::move(read);
    KIT_GUARD(self);
    if (!line) co_return;
    self->_version = *line;
    self->rebuild();
}

// Reads everything afresh from the stores and can be called any number of times. It needs the
// labels made by the constructor, and an unknown version becomes an empty text.
void SettingsPage::rebuild() {
    _languageValue->setText(interfaceLanguageLabel(L10n::I().pref()));
    _soundValue->setText(SoundPrefs::I().current().label());
    _transValue->setText(transModeLabel(TransPrefs::I().mode()));
    _versionValue->setText(_version.value_or(QString()));
    _adminGroup->setVisible(Portals::I().isAdmin);
}

// Uses the snack bar host already in place around the page and creates one on the window only when
// there is none; the window then owns it.
void SettingsPage::showSnack(const QString &text) {
    auto *host = kit::SnackBarHost::of(this);
    if (!host) host = new kit::SnackBarHost(window());
    host->show(text);
}

// Shows "system" first and then every language of the label table, with a check on the current
// preference, and waits for the sheet's answer.
kit::Task<> SettingsPage::_pickLanguage(QWidget *context) {
    const QString current = L10n::I().pref();
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("InterfaceLangSheet"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(2);
    col->addWidget(sheetEntry(QStringLiteral("system"), tl(QStringLiteral("跟随系统")),
                              current == QLatin1String("system"), content));
    for (const auto &l : languageLabels())
        col->addWidget(sheetEntry(l.code, l.label, current == l.code, content));
    auto sheet = kit::showBottomSheet(context, content);
    const kit::Value chosen = co_await std::move(sheet);
    // Closing the sheet without a choice gives no string, and the preference stays as it was.
    if (!chosen.is_string()) co_return;
    const QString code = QString::fromStdString(chosen.get<std::string>());
    // Choosing the language already in use ends here, which avoids rebuilding the app for nothing.
    if (code == L10n::I().pref()) co_return;
    // The new language rebuilds the whole app, this page included; nothing here runs after it.
    auto set = L10n::I().setPref(code);
    co_await std::move(set);
}

kit::Task<> SettingsPage::_logout(QWidget *context) {
    // The widget can be destroyed during either wait below. The QPointer then turns null, and
    // showSignInAlone accepts null as long as the top-level navigator exists.
    QPointer<QWidget> anchor(context);
    auto asked = kit::showMessageDialog(
        context, tl(QStringLiteral("退出登录？")), QString(),
        {{tl(QStringLiteral("取消")), false}, {tl(QStringLiteral("退出")), true, true}});
    const kit::Value yes = co_await std::move(asked);
    // Only an explicit true signs out; a dialog closed in another way may answer with something
    // that is not a boolean, and counts as "no".
    if (!yes.is_boolean() || !yes.get<bool>()) co_return;
    auto out = ImService::I().logout();
    co_await std::move(out);
    // Signed out is signed out: the sign-in screen shows even when this page went away meanwhile.
    showSignInAlone(anchor.data());
}

kit::Task<> SettingsPage::_deleteAccount(QWidget *context) {
    QPointer<SettingsPage> self(this);
    // Shared between the confirm handler and this coroutine. The handler fills it while the dialog
    // is open, and the coroutine reads it after the wait, when the input field may no longer
    // exist.
    auto password = std::make_shared<QString>();
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("DeleteAccountDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 18, 20, 12);
    col->setSpacing(10);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("删除账号")), content);
    title->setObjectName(QStringLiteral("dialogTitle"));
    col->addWidget(title);
    auto *text = new kit::PlainLabel(
        tl(QStringLiteral("账号将被永久注销，无法恢复：昵称与资料会被清除，所有设备下线，你也无法再"
                          "登录。\n已发给他人的消息，对方那边仍会保留。\n\n请输入当前密码确认：")),
        content);
    text->setObjectName(QStringLiteral("DeleteAccountText"));
    text->setWordWrap(true);
    col->addWidget(text);
    auto *field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("DeleteAccountPassword"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(tl(QStringLiteral("密码")));
    field->setAccessibleName(tl(QStringLiteral("密码")));
    col->addWidget(field);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tl(QStringLiteral("取消")), content);
    cancel->setObjectName(QStringLiteral("dialogButton"));
    cancel->setFlat(true);
    auto *confirm = new QPushButton(tl(QStringLiteral("永久删除")), content);
    confirm->setObjectName(QStringLiteral("dialogButton"));
    confirm->setProperty("destructive", true);
    confirm->setFlat(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    col->addLayout(buttons);
    // Cancel answers false, which the check after the wait treats just like a dialog closed
    // without an answer.
    connect(cancel, &QPushButton::clicked, cancel, [cancel] {
        if (auto *o = kit::ModalOverlay::of(cancel)) o->finish(false);
    });
    connect(confirm, &QPushButton::clicked, confirm, [confirm, field, password] {
        // Taken before the dialog closes: the field goes with it.
        *password = field->text();
        if (auto *o = kit::ModalOverlay::of(confirm)) o->finish(true);
    });
    auto shown = kit::showDialog(context, content);
    // Focus is set before the wait, since the coroutine resumes only when the dialog has been
    // answered; the user can type the password without clicking the field first.
    field->setFocus();
    const kit::Value yes = co_await std::move(shown);
    if (!yes.is_boolean() || !yes.get<bool>()) co_return;
    // Nothing has been sent up to here, so if the page is gone by now the deletion is not
    // requested.
    KIT_GUARD(self);
    auto &im = ImService::I();
    auto request = TranslatorApi::deleteAccount(im.imToken, *password);
    // The result is reversed from what one might expect: a text is the reason for a refusal, and
    // no value means the account was deleted. A refusal keeps the user signed in and shows that
    // text on the page.
    const std::optional<QString> refused = co_await std::move(request);
    if (refused) {
        KIT_GUARD(self);
        self->showSnack(*refused);
        co_return;
    }
    QPointer<QWidget> anchor(context);
    auto out = im.logout();
    co_await std::move(out);
    showSignInAlone(anchor.data());
}

// Touches no member after the wait, so it does not matter whether the page still exists when the
// code arrives.
kit::Task<> SettingsPage::_openAdmin() {
    auto ask = TranslatorApi::adminSsoCode(ImService::I().imToken);
    const std::optional<QString> code = co_await std::move(ask);
    // The plain address is the fallback: with no code or an empty one it opens without a fragment.
    // DecodedMode takes the code literally, so a "%" in it is not read as the start of an escape.
    QUrl url(Config::adminUrl());
    // The code signs the browser on once; it travels in the fragment, which no server sees
    // in its request line, and it is written to no log.
    if (code && !code->isEmpty())
        url.setFragment(QStringLiteral("sso=") + *code, QUrl::DecodedMode);
    platform::Launcher::I().openUrl(url);
}

} // namespace sarn
