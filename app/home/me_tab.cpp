/*
 * Builds the tab's widgets once, in the constructor, and later refreshes just their contents. The
 * ImService singleton is the state behind them: rebuild() reads the name, id, face and language
 * from it, both at the end of construction and from the listener registered there. Taps run the
 * other way: they copy the id, push a screen taken from screens(), or start _pickLang(), a
 * coroutine that waits first for the language sheet and then for setLang(). The language shown in
 * the row changes through rebuild(), not in _pickLang() itself.
 */
#include "app/home/me_tab.h"

#include "app/desktop/chat_pane.h"
#include "app/ui/icons.h"
#include "app/home/tappable.h"
#include "app/l10n/l10n.h"
#include "app/l10n/language_labels.h"
#include "app/navigation.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/ui/avatar.h"
#include "app/ui/theme.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sarn {

namespace {

constexpr int kAvatar = 64;

// Looks the code up in languageLabels() by exact match. A code missing from the table is returned
// as it is, so the row and the snack bar still show something.
QString labelOf(const QString &code) {
    for (const auto &l : languageLabels())
        if (l.code == code) return l.label;
    return code;
}

// The name serves twice, as object name and as the `#` selector of the style sheet. The selector
// confines the white rounded background to this frame; a bare rule would also reach the child
// widgets.
QFrame *card(QWidget *parent, const char *name) {
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setStyleSheet(
        QStringLiteral("#%1 { background: white; border-radius: 12px; }").arg(QLatin1String(name)));
    return f;
}

} // namespace

QString MeTab::displayName() {
    const auto &im = ImService::I();
    if (!im.nickname.isEmpty()) return im.nickname;
    return im.userID.value_or(QString());
}

MeTab::MeTab(QWidget *parent) : QWidget(parent) {
    setObjectName("MeTab");
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 16, 12, 12);
    col->setSpacing(12);

    auto *header = new Tappable(this);
    header->setObjectName("MeHeader");
    header->setStyleSheet(QStringLiteral("#MeHeader { background: white; border-radius: 12px; }"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 12, 16);
    headerRow->setSpacing(14);
    _avatar = new Avatar(header);
    _avatar->setObjectName("MeAvatar");
    headerRow->addWidget(_avatar);
    auto *who = new QVBoxLayout();
    who->setSpacing(6);
    _name = new kit::PlainLabel(header);
    _name->setObjectName("MeName");
    _name->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    // An explicit minimum width replaces the one the label derives from its text, so a long
    // nickname can't force the whole tab wider.
    _name->setMinimumWidth(1);
    who->addWidget(_name);
    // This is a tap target nested in another one. The inner widget gets both press and release, so
    // a tap on the id line copies the id and doesn't also open the profile through the header.
    auto *idLine = new Tappable(header);
    idLine->setObjectName("MeIdLine");
    auto *idRow = new QHBoxLayout(idLine);
    idRow->setContentsMargins(0, 0, 0, 0);
    idRow->setSpacing(4);
    _id = new kit::PlainLabel(idLine);
    _id->setObjectName("MeId");
    _id->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(colors::textSecondary.name()));
    idRow->addWidget(_id);
    auto *copy = new kit::PlainLabel(idLine);
    copy->setPixmap(iconPixmap(IconKind::copy, 14, colors::textSecondary));
    idRow->addWidget(copy);
    idRow->addStretch(1);
    connect(idLine, &Tappable::tapped, this, &MeTab::copyID);
    who->addWidget(idLine);
    // The stretch of 1 gives the spare width to the name and id, which pushes the chevron to the
    // right edge.
    headerRow->addLayout(who, 1);
    auto *chevron = new kit::PlainLabel(header);
    chevron->setPixmap(iconPixmap(IconKind::chevron, 18, colors::textSecondary));
    headerRow->addWidget(chevron);
    connect(header, &Tappable::tapped, this, [this] {
        // The profile screen is looked up at the tap, so it may be registered after this tab was
        // built. Without one the tap does nothing.
        if (screens().profile) kit::launch(pushPane(this, screens().profile), "profile");
    });
    col->addWidget(header);

    auto *entries = card(this, "MeEntries");
    auto *entriesCol = new QVBoxLayout(entries);
    entriesCol->setContentsMargins(0, 0, 0, 0);
    entriesCol->setSpacing(0);
    // _row() stores the new grey label in _lang through the last argument. This has to happen
    // before the first rebuild(), which writes to _lang without a null check.
    auto *lang = _row(
        icon(IconKind::translate, colors::brand), tl(QStringLiteral("我的语言")),
        [this] { kit::launch(_pickLang(), "language sheet"); }, &_lang);
    lang->setObjectName("MeLangRow");
    _lang->setObjectName("MeLangValue");
    entriesCol->addWidget(lang);
    // Unlike the profile, this is tested once, during construction: the settings screen must be
    // registered by then for the divider and the row to exist.
    if (screens().settings) {
        auto *divider = new QFrame(entries);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(colors::divider.name()));
        entriesCol->addWidget(divider);
        auto *settings =
            _row(icon(IconKind::settings, colors::brand), tl(QStringLiteral("设置")),
                 [this] { kit::launch(pushPane(this, screens().settings), "settings"); });
        settings->setObjectName("MeSettingsRow");
        entriesCol->addWidget(settings);
    }
    col->addWidget(entries);
    col->addStretch(1);

    ImService::I().addListener([this] { rebuild(); }, this);
    // The first fill comes last because rebuild() uses _avatar, _name, _id and _lang, which the
    // code above assigns.
    rebuild();
}

// When `trailing` is given, the label is created here and its pointer written back, so the caller
// can change the text later; the row stays its parent. `onTap` is called without a test for
// emptiness, so callers must pass a real function.
QWidget *MeTab::_row(const QIcon &rowIcon, const QString &label, std::function<void()> onTap,
                     QLabel **trailing) {
    auto *row = new Tappable(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 14, 12, 14);
    line->setSpacing(12);
    auto *mark = new kit::PlainLabel(row);
    mark->setPixmap(rowIcon.pixmap(22, 22));
    line->addWidget(mark);
    auto *text = new kit::PlainLabel(label, row);
    text->setStyleSheet(QStringLiteral("font-size: 15px;"));
    line->addWidget(text, 1);
    if (trailing) {
        *trailing = new kit::PlainLabel(row);
        (*trailing)->setStyleSheet(
            QStringLiteral("color: %1; font-size: 14px;").arg(colors::textSecondary.name()));
        line->addWidget(*trailing);
    }
    auto *chevron = new kit::PlainLabel(row);
    chevron->setPixmap(iconPixmap(IconKind::chevron, 18, colors::textSecondary));
    line->addWidget(chevron);
    connect(row, &Tappable::tapped, this, [onTap = std::move(onTap)] { onTap(); });
    return row;
}

void MeTab::rebuild() {
    const auto &im = ImService::I();
    const QString name = displayName();
    const QString uid = im.userID.value_or(QString());
    // The second argument is the user id, with the name standing in while there is no id. Someone
    // with an id therefore keeps the same value here after changing the nickname.
    _avatar->set(name, uid.isEmpty() ? name : uid, kAvatar, im.faceURL);
    _name->setText(name);
    _id->setText(tl(QStringLiteral("ID：")) + uid);
    _lang->setText(labelOf(im.lang));
}

// Reuses the host found for this widget and creates one on the top-level window only when there is
// none, so repeated messages don't pile up hosts.
void MeTab::showSnack(const QString &text) {
    auto *host = kit::SnackBarHost::of(this);
    if (!host) host = new kit::SnackBarHost(window());
    host->show(text);
}

void MeTab::copyID() {
    // Takes the id from the service and not from the label, whose text also carries the translated
    // prefix.
    QGuiApplication::clipboard()->setText(ImService::I().userID.value_or(QString()));
    showSnack(tl(QStringLiteral("ID 已复制")));
}

kit::Task<> MeTab::_pickLang() {
    auto &im = ImService::I();
    auto *content = new QWidget();
    content->setObjectName("LangSheet");
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 12);
    col->setSpacing(4);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("我的语言")), content);
    title->setObjectName("dialogTitle");
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto *explain =
        new kit::PlainLabel(tl(QStringLiteral("别人发来的消息会翻译成这种语言")), content);
    explain->setAlignment(Qt::AlignCenter);
    explain->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(colors::textSecondary.name()));
    col->addWidget(explain);
    for (const auto &l : languageLabels()) {
        auto *entry = new QPushButton(l.label, content);
        entry->setObjectName("LangEntry");
        // The code is kept as a property because the button's text is just the display label.
        entry->setProperty("code", l.code);
        entry->setFlat(true);
        entry->setMinimumHeight(44);
        if (l.code == im.lang) {
            entry->setIcon(icon(IconKind::check, colors::brand));
            entry->setProperty("checked", true);
        }
        // The code is copied into the handler, as the click comes long after the loop variable is
        // gone. finish() closes the sheet with that string, which becomes the value awaited below.
        connect(entry, &QPushButton::clicked, entry, [entry, code = l.code] {
            if (auto *o = kit::ModalOverlay::of(entry)) o->finish(code.toStdString());
        });
        col->addWidget(entry);
    }
    // The tab can be destroyed while the sheet is open or the language is being set. Each await is
    // therefore followed by a guard on this pointer before the tab is used again.
    QPointer<MeTab> self(this);
    auto sheet = kit::showBottomSheet(this, content);
    const kit::Value chosen = co_await std::move(sheet);
    KIT_GUARD(self);
    // A picked entry yields a string; another kind of value means that nothing was chosen, so the
    // language stays.
    if (!chosen.is_string()) co_return;
    const QString code = QString::fromStdString(chosen.get<std::string>());
    // Picking the current language ends here, with no call to the service and no message.
    if (code == im.lang) co_return;
    // The exception is stored and handled after the try block, so success and failure pass the
    // same guard before either one shows a snack bar.
    std::exception_ptr failure;
    try {
        auto set = im.setLang(code);
        co_await std::move(set);
    } catch (...) {
        failure = std::current_exception();
    }
    KIT_GUARD(self);
    if (failure)
        self->showSnack(
            tl(QStringLiteral("切换失败：{0}"), {friendlyError(failure).toStdString()}));
    else
        self->showSnack(tl(QStringLiteral("已切换为 {0}"), {labelOf(code).toStdString()}));
}

} // namespace sarn
