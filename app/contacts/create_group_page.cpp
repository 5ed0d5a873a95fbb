/*
 * Carries a new group from picking people to its open conversation in one coroutine,
 * startCreateGroup, with small helpers for the default name and the name dialog. The dialog
 * reports through the value its overlay ends with, which askGroupName turns into an optional name.
 * The steps share only the coroutine's locals. Each wait lets the event loop run, so the context
 * widget can be destroyed meanwhile; it is held in a QPointer and tested again before later use.
 */
#include "app/contacts/create_group_page.h"

#include "app/contacts/member_picker_page.h"
#include "app/l10n/l10n.h"
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sarn {

namespace {

// The group type of an ordinary work group in the IM core.
constexpr std::int64_t kWorkGroup = 2;

// Prefers the navigator around the widget and falls back to the one behind the global key when
// `context` is null or has none. The fallback can be null as well, so test the result before
// pushing on it.
kit::Navigator *navigatorOf(QWidget *context) {
    if (auto *nav = context ? kit::Navigator::of(context) : nullptr) return nav;
    return navigatorKey().currentState();
}

// Builds the content only. Both buttons look up the surrounding overlay when clicked, because
// `content` is not inside one yet while this function runs.
QWidget *nameDialog(const QString &proposed) {
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("GroupNameDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(14);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("群聊名称")), content);
    title->setObjectName(QStringLiteral("GroupNameTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    col->addWidget(title);
    auto *field = new QLineEdit(proposed, content);
    field->setObjectName(QStringLiteral("GroupNameField"));
    col->addWidget(field);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *cancel = new QPushButton(tl(QStringLiteral("取消")), content);
    cancel->setObjectName(QStringLiteral("GroupNameCancel"));
    cancel->setFlat(true);
    auto *create = new QPushButton(tl(QStringLiteral("创建")), content);
    create->setObjectName(QStringLiteral("GroupNameCreate"));
    create->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (auto *o = kit::ModalOverlay::of(content)) o->dismiss();
    });
    // Shared by the create button and the Return key. A blank field still finishes with a string,
    // an empty one, so askGroupName returns an empty name here and none on a cancel;
    // startCreateGroup stops on either.
    const auto confirm = [content, field] {
        if (auto *o = kit::ModalOverlay::of(content))
            o->finish(field->text().trimmed().toStdString());
    };
    QObject::connect(create, &QPushButton::clicked, content, confirm);
    QObject::connect(field, &QLineEdit::returnPressed, content, confirm);
    // Focus once the overlay has shown the field.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return content;
}

} // namespace

QString proposedGroupName(const QString &ownNickname, const QString &firstPick,
                          const std::map<QString, QString> &nicknames) {
    // The ID stands in only when the map has no entry. With own nickname "Lin" and first pick
    // "u7", an entry "Mei" gives "Lin、Mei", no entry gives "Lin、u7", and an entry with an empty
    // nickname gives just "Lin".
    const auto it = nicknames.find(firstPick);
    QStringList parts;
    for (const QString &part : {ownNickname, it == nicknames.end() ? firstPick : it->second})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral("、"));
}

kit::Task<std::optional<QString>> askGroupName(QWidget *anchor, QString proposed) {
    auto shown = kit::showDialog(anchor, nameDialog(proposed));
    kit::Value v = co_await std::move(shown);
    // Only the confirm path ends the dialog with a string, so the value's type tells a confirmed
    // name from a dismissal.
    if (!v.is_string()) co_return std::nullopt;
    co_return kit::toQString(v.get<std::string>());
}

kit::Task<> startCreateGroup(QWidget *context) {
    QPointer<QWidget> ctx(context);
    auto picking = MemberPickerPage::pick(navigatorOf(context), {}, tl(QStringLiteral("发起群聊")));
    std::optional<std::vector<QString>> picked = co_await std::move(picking);
    // Ruling out an empty pick here is also what allows picked->front() to be read below.
    if (!picked || picked->empty() || !ctx) co_return;

    auto fetch = TranslatorApi::directory(SignedIn::I().imToken);
    std::optional<std::vector<Member>> directory = co_await std::move(fetch);
    std::map<QString, QString> nicknames;
    // Without a directory reply the map stays empty and creation goes on, with the first pick's ID
    // in the proposed name.
    for (const Member &m : directory.value_or(std::vector<Member>()))
        nicknames[m.userID] = m.nickname;
    const QString proposed = proposedGroupName(ImService::I().nickname, picked->front(), nicknames);
    if (!ctx) co_return;

    auto asking = askGroupName(ctx, proposed);
    std::optional<QString> name = co_await std::move(asking);
    if (!name || name->isEmpty() || !ctx) co_return;

    // The host is found, or made on the window, while the widget still exists, so a failed
    // creation can be reported after the widget is gone. `snacks` tracks the host's lifetime;
    // `host` may be used only while it is set.
    kit::SnackBarHost *host = kit::SnackBarHost::of(ctx);
    if (!host) host = new kit::SnackBarHost(ctx->window());
    QPointer<QObject> snacks(host);
    chatcore::GroupInfo info;
    info.groupID = "";
    info.groupName = name->toStdString();
    info.groupType = kWorkGroup;
    std::vector<std::string> members;
    for (const QString &id : *picked)
        members.push_back(id.toStdString());
    std::optional<chatcore::GroupInfo> created;
    QString failure;
    try {
        auto create =
            chatcore::ChatCore::iMManager().groupManager.createGroup(info, std::move(members));
        created = co_await std::move(create);
    } catch (...) {
        // The text is made inside the handler, where std::current_exception still refers to the
        // error. An unset `created` is what marks the failure afterwards.
        failure = friendlyError(std::current_exception());
    }
    if (!created) {
        if (snacks) host->show(tl(QStringLiteral("创建失败：{0}"), {failure.toStdString()}));
        co_return;
    }
    // Runs even if the context has gone, since the group exists by now; only opening the
    // conversation needs the widget.
    auto refresh = ImService::I().refreshConversations();
    co_await std::move(refresh);
    if (!ctx || !screens().chat) co_return;
    kit::Navigator *nav = navigatorOf(ctx);
    if (!nav) co_return;
    auto shown = nav->push(screens().chat(*name, std::nullopt,
                                          QString::fromStdString(created->groupID), std::nullopt));
    co_await std::move(shown);
}

} // namespace sarn
