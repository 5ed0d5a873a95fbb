/*
 * Shows the signed-in user's avatar, nickname and ID as three tappable rows, and runs the changes
 * to the first two. The constructor builds the widgets once, and rebuild() fills them from
 * ImService, both at the start and from the listener added there. A tap on the avatar or nickname
 * launches a coroutine that asks for the new value, then hands the actual change to _run(), which
 * owns the busy flag, the progress line and the closing message. The rows read the busy flag at
 * each tap, so a change in progress blocks them all. The coroutines hold the page through a
 * QPointer and check it after a wait, because the page can be destroyed meanwhile.
 */
#include "app/account/profile_page.h"

#include "app/l10n/l10n.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/ui/app_bar.h"
#include "app/ui/avatar.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"
#include "app/ui/page_frame.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/graphemes.h"
#include "kit/ui/guard.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar.h"
#include "platform/file_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace sarn {

namespace {

// Only the pattern half of a Qt name filter; _pickAvatar() puts the translated word and a space in
// front of it.
constexpr char kImageFilter[] = "(*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)";

// Two strokes meet at (16, 12), so the tip points right.
QPixmap chevron(qreal dpr) {
    return paintedIcon(18, dpr, [](QPainter &p) {
        p.setPen(QPen(colors::textSecondary, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(9, 5), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(9, 19));
    });
}

// A row that runs its action on a left-button release inside it, while the page lets it.
class ProfileRow : public QFrame {
public:
    // `enabled` is a function and not a flag, so the row asks for the current state at each
    // release and needs no update when it changes.
    ProfileRow(std::function<void()> onTap, std::function<bool()> enabled, QWidget *parent)
        : QFrame(parent), _onTap(std::move(onTap)), _enabled(std::move(enabled)) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    // Accepting the left press keeps it from travelling on to the parent widgets.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton) event->accept();
    }
    // The release can arrive with a position outside the row, since Qt keeps sending mouse events
    // to the widget that was pressed. On a row 56 pixels high, a release at y = 70 therefore
    // cancels the tap.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            _enabled() && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
    std::function<bool()> _enabled;
};

// The first `n` user-perceived characters of `text`.
QString firstGraphemes(const QString &text, int n) {
    // Cutting between graphemes keeps an emoji or a combined letter of several UTF-16 units whole.
    // A text with fewer than `n` comes back unchanged.
    const QStringList parts = kit::graphemes(text);
    return parts.mid(0, n).join(QString());
}

} // namespace

// Both rules look at the trimmed text, which is also what the dialog returns: three spaces count
// as empty, 20 characters with a space at each end pass, and 21 characters fail.
std::optional<QString> ProfilePage::validateNickname(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return tl(QStringLiteral("昵称不能为空"));
    if (kit::graphemeCount(trimmed) > kNicknameMax) return tl(QStringLiteral("昵称最多 20 个字"));
    return std::nullopt;
}

QString ProfilePage::displayName() {
    const auto &im = ImService::I();
    if (!im.nickname.isEmpty()) return im.nickname;
    return im.userID.value_or(QString());
}

ProfilePage::ProfilePage(QWidget *parent) : QWidget(parent) {
    paintPage(this, QStringLiteral("ProfilePage"), colors::pageBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(tl(QStringLiteral("个人资料")), true, this));
    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("ProfileProgress"));
    // An empty range turns the bar into Qt's moving busy indicator, as a change reports no
    // percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(2);
    _progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; } "
                                            "QProgressBar::chunk { background: %2; }")
                                 .arg(colors::paleGreen.name(), colors::brand.name()));
    // Kept in the layout while hidden, so the rows do not move when it shows.
    QSizePolicy keep = _progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _progress->setSizePolicy(keep);
    outer->addWidget(_progress);

    auto *list = new QWidget(this);
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(0, 10, 0, 0);
    col->setSpacing(0);
    _avatar = new Avatar(list);
    _avatar->setObjectName(QStringLiteral("ProfileAvatar"));
    auto *avatarRow = _row(tl(QStringLiteral("头像")), _avatar,
                           [this] { kit::launch(_pickAvatar(), "avatar pick"); });
    avatarRow->setObjectName(QStringLiteral("ProfileAvatarRow"));
    _nickname = new kit::PlainLabel(list);
    _nickname->setObjectName(QStringLiteral("ProfileNickname"));
    _nickname->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg(colors::textSecondary.name()));
    auto *nicknameRow = _row(tl(QStringLiteral("昵称")), _nickname,
                             [this] { kit::launch(_editNickname(), "nickname edit"); });
    nicknameRow->setObjectName(QStringLiteral("ProfileNicknameRow"));
    _id = new kit::PlainLabel(list);
    _id->setObjectName(QStringLiteral("ProfileId"));
    _id->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg(colors::textSecondary.name()));
    auto *idRow = _row(
        QStringLiteral("ID"), _id, [this] { copyID(); }, false);
    idRow->setObjectName(QStringLiteral("ProfileIdRow"));
    for (QWidget *row : {avatarRow, nicknameRow, idRow}) {
        // Dividers go only between rows, so three rows get two and none stands above the avatar.
        if (row != avatarRow) {
            auto *divider = new QFrame(list);
            divider->setFixedHeight(1);
            divider->setStyleSheet(
                QStringLiteral("background: %1; margin-left: 16px;").arg(colors::divider.name()));
            col->addWidget(divider);
        }
        // _row() makes the row a child of the page; it has to move under `list`, whose layout
        // places it.
        row->setParent(list);
        col->addWidget(row);
    }
    col->addStretch(1);
    outer->addWidget(list, 1);

    // The listener follows later changes in ImService; the direct call after it fills the still
    // empty widgets for the first time.
    ImService::I().addListener([this] { rebuild(); }, this);
    rebuild();
}

QWidget *ProfilePage::_row(const QString &label, QWidget *value, std::function<void()> onTap,
                           bool arrow) {
    QPointer<ProfilePage> self(this);
    // The check reads `_busy` through a QPointer at the moment of the tap, so the rows go inactive
    // as soon as _run() sets the flag.
    auto *row = new ProfileRow(
        std::move(onTap), [self] { return self && !self->_busy; }, this);
    // The QFrame selector is what matches: ProfileRow has no Q_OBJECT, so style sheets see it
    // under its base class name. The labels inside are QFrames as well and turn white with it.
    row->setStyleSheet(QStringLiteral("ProfileRow, QFrame { background: white; }"));
    row->setMinimumHeight(56);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 12, 10);
    line->setSpacing(10);
    auto *text = new kit::PlainLabel(label, row);
    text->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(colors::text.name()));
    line->addWidget(text);
    line->addStretch(1);
    // The value widget was created under another parent and becomes the row's child here, so it is
    // shown and destroyed with the row.
    value->setParent(row);
    line->addWidget(value);
    if (arrow) {
        auto *c = new kit::PlainLabel(row);
        c->setPixmap(chevron(devicePixelRatioF()));
        line->addWidget(c);
    }
    return row;
}

void ProfilePage::rebuild() {
    const auto &im = ImService::I();
    const QString name = displayName();
    const QString uid = im.userID.value_or(QString());
    // While there is no user ID, the name stands in as the second argument.
    _avatar->set(name, uid.isEmpty() ? name : uid, kAvatarSize, im.faceURL);
    _nickname->setText(name);
    _id->setText(uid);
    _progress->setVisible(_busy);
    // The rows set a cursor of their own, so this one shows on the rest of the page.
    setCursor(_busy ? Qt::BusyCursor : Qt::ArrowCursor);
}

void ProfilePage::copyID() {
    QGuiApplication::clipboard()->setText(ImService::I().userID.value_or(QString()));
    auto *host = kit::SnackBarHost::of(this);
    if (!host) host = new kit::SnackBarHost(window());
    host->show(tl(QStringLiteral("ID 已复制")));
}

// Builds the dialog, waits for its result and starts a change only for a valid text that differs
// from the present nickname. The checks run inside the dialog, so a wrong text leaves it open for
// correction.
kit::Task<> ProfilePage::_editNickname() {
    QPointer<ProfilePage> self(this);
    const QString current = ImService::I().nickname;
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("NicknameDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 18, 20, 12);
    col->setSpacing(8);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("修改昵称")), content);
    title->setObjectName(QStringLiteral("dialogTitle"));
    col->addWidget(title);
    auto *field = new QLineEdit(current, content);
    field->setObjectName(QStringLiteral("NicknameField"));
    col->addWidget(field);
    auto *count = new kit::PlainLabel(content);
    count->setObjectName(QStringLiteral("NicknameCount"));
    count->setAlignment(Qt::AlignRight);
    count->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors::textSecondary.name()));
    col->addWidget(count);
    auto *error = new kit::PlainLabel(content);
    error->setObjectName(QStringLiteral("NicknameError"));
    error->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px;").arg(colors::error.name()));
    error->hide();
    col->addWidget(error);
    auto counted = [field, count] {
        count->setText(
            QStringLiteral("%1/%2").arg(kit::graphemeCount(field->text())).arg(kNicknameMax));
    };
    // Shows the count of the present nickname before the first key press, such as "5/20".
    counted();
    // Typing stops at 20 characters; a longer text that was there before may only shrink.
    auto last = std::make_shared<QString>(current);
    // textEdited fires for the user's edits but not for setText(), so the correction below does
    // not call this again. With an old nickname of 25 characters the limit starts at 25; after
    // deleting down to 23 it is 23, and from 18 it is 20 again.
    connect(field, &QLineEdit::textEdited, field, [field, last, counted](const QString &text) {
        const int allowed = std::max(kNicknameMax, kit::graphemeCount(*last));
        if (kit::graphemeCount(text) > allowed) {
            // The surplus is cut from the end, wherever the typing took place: a letter inserted
            // in the middle of 20 pushes out the last one.
            field->setText(firstGraphemes(text, allowed));
            field->setCursorPosition(int(field->text().size()));
        }
        *last = field->text();
        counted();
    });
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tl(QStringLiteral("取消")), content);
    cancel->setObjectName(QStringLiteral("dialogButton"));
    cancel->setFlat(true);
    auto *save = new QPushButton(tl(QStringLiteral("保存")), content);
    save->setObjectName(QStringLiteral("dialogButton"));
    save->setFlat(true);
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, cancel, [cancel] {
        if (auto *o = kit::ModalOverlay::of(cancel)) o->dismiss();
    });
    // Shared by the save button and the Return key, so neither way gets past validation. Only a
    // valid text closes the dialog, and it is passed on trimmed, as UTF-8.
    auto submit = [save, field, error] {
        if (const auto wrong = validateNickname(field->text())) {
            error->setText(*wrong);
            error->show();
            return;
        }
        if (auto *o = kit::ModalOverlay::of(save)) o->finish(field->text().trimmed().toStdString());
    };
    connect(save, &QPushButton::clicked, save, submit);
    connect(field, &QLineEdit::returnPressed, save, submit);
    auto shown = kit::showDialog(this, content);
    // The focus must be set before the co_await, because the code after it runs only once the
    // dialog has closed.
    field->setFocus();
    const kit::Value chosen = co_await std::move(shown);
    KIT_GUARD(self);
    // finish() above delivers a string; a result of another kind means nothing was saved, and the
    // nickname stays.
    if (!chosen.is_string()) co_return;
    const QString text = QString::fromStdString(chosen.get<std::string>());
    // Compares with the nickname of this moment and not with `current`, which may have aged while
    // the dialog was open.
    if (text == ImService::I().nickname) co_return;
    auto run = self->_run([text] { return ImService::I().updateProfile(text, std::nullopt); },
                          tl(QStringLiteral("昵称已修改")));
    co_await std::move(run);
}

// Asks for one picture and uses the first path; an empty list ends the coroutine without a message
// or a busy state.
kit::Task<> ProfilePage::_pickAvatar() {
    QPointer<ProfilePage> self(this);
    auto pick = platform::FileDialogs::I().openFiles(
        this, tl(QStringLiteral("选择图片")),
        tl(QStringLiteral("图片")) + QChar(' ') + QString::fromLatin1(kImageFilter), false);
    const QStringList picked = co_await std::move(pick);
    KIT_GUARD(self);
    if (picked.isEmpty()) co_return;
    auto run = self->_run(
        [path = picked.first()]() -> kit::Task<> {
            // The path goes in as a parameter because a coroutine's parameters are copied into its
            // frame, while a lambda's captures live only as long as the lambda object.
            return [](QString p) -> kit::Task<> {
                auto &im = ImService::I();
                auto upload = im.uploadAvatar(p);
                // The profile needs the URL that the upload returns, so the order is fixed. If the
                // upload throws, the profile update is never reached and _run() reports the
                // failure.
                const QString url = co_await std::move(upload);
                auto update = im.updateProfile(std::nullopt, url);
                co_await std::move(update);
            }(path);
        },
        tl(QStringLiteral("头像已更新")));
    co_await std::move(run);
}

// Turns an exception from `action` into a message and does not rethrow it, so a caller that awaits
// this sees a normal end in both cases.
kit::Task<> ProfilePage::_run(std::function<kit::Task<>()> action, QString success) {
    QPointer<ProfilePage> self(this);
    // Taken first: a change that outlives the page still reports on the window's host.
    QPointer<kit::SnackBarHost> host = kit::SnackBarHost::of(this);
    if (!host) host = new kit::SnackBarHost(window());
    _busy = true;
    rebuild();
    // The exception is kept so that success and failure share the steps below, which show the
    // message and clear the busy state.
    std::exception_ptr failure;
    try {
        auto t = action();
        co_await std::move(t);
    } catch (...) {
        failure = std::current_exception();
    }
    // The host can disappear with its window while the change runs, hence the QPointer and this
    // second check.
    if (host) {
        if (failure)
            host->show(tl(QStringLiteral("失败：{0}"), {friendlyError(failure).toStdString()}));
        else
            host->show(success);
    }
    // Stands after the message on purpose: checking the page earlier would lose the report when
    // the user has already left it.
    KIT_GUARD(self);
    self->_busy = false;
    self->rebuild();
}

} // namespace sarn
