// The actions of the group information screen: inviting, the avatar, the name, the notice,
// leaving or dismissing, and reporting the group.
#include "app/contacts/group_info_page.h"
#include "app/contacts/info_parts.h"
#include "app/ui/text_dialogs.h"
#include "app/contacts/member_picker_page.h"
#include "app/l10n/l10n.h"
#include "app/session/friendly_error.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "chatcore_kit/src/chat_core.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/snack_bar.h"
#include "platform/file_dialogs.h"

#include <algorithm>
#include <set>

namespace sarn {

namespace {

// Qt's filter form: a label, then the patterns in brackets, separated by spaces.
const QString kImageFilter = QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)");

chatcore::GroupManager &groups() { return chatcore::ChatCore::iMManager().groupManager; }

} // namespace

// Invites the picked people and then reloads the page, so the member list shown comes from a fresh
// load and not from a local edit. The current members are passed to the picker as exclusions; a
// member without an ID cannot be excluded and is skipped.
kit::Task<> GroupInfoPage::_addMembers() {
    QPointer<GroupInfoPage> self(this);
    std::set<QString> excluded;
    for (const auto &m : members)
        if (m.userID) excluded.insert(QString::fromStdString(*m.userID));
    auto picking = MemberPickerPage::pick(kit::Navigator::of(this), std::move(excluded),
                                          tl(QStringLiteral("添加成员")));
    std::optional<std::vector<QString>> picked = co_await std::move(picking);
    if (!picked || picked->empty()) co_return;
    std::vector<std::string> ids;
    for (const QString &id : *picked)
        ids.push_back(id.toStdString());
    QString failure;
    bool failed = false;
    try {
        auto invite = groups().inviteUserToGroup(groupID.toStdString(), std::move(ids));
        co_await std::move(invite);
        // The page may have been closed during the invitation, and _load is called on it next.
        KIT_GUARD(self);
        auto reload = _load();
        co_await std::move(reload);
    } catch (...) {
        failed = true;
        failure = friendlyError(std::current_exception());
    }
    // The failure is shown on the page's own snack bar, so it is dropped when the page no longer
    // exists.
    if (failed && self)
        snackBarsOf(self)->show(tl(QStringLiteral("添加失败：{0}"), {failure.toStdString()}));
}

kit::Task<> GroupInfoPage::_pickFace() {
    QPointer<GroupInfoPage> self(this);
    auto choosing = platform::FileDialogs::I().openFiles(this, tl(QStringLiteral("群头像")),
                                                         kImageFilter, false);
    QStringList paths = co_await std::move(choosing);
    if (paths.isEmpty() || !self) co_return;
    // Set only once a file has been chosen, so cancelling the file dialog never shows the
    // uploading state. The rebuild brings the flag to the screen before the first wait on the
    // upload.
    uploading = true;
    rebuild();
    QPointer<kit::SnackBarHost> snacks(snackBarsOf(this));
    try {
        auto upload = ImService::I().uploadAvatar(paths.front());
        const QString url = co_await std::move(upload);
        chatcore::GroupInfo change;
        change.groupID = groupID.toStdString();
        change.faceURL = url.toStdString();
        auto set = groups().setGroupInfo(change);
        co_await std::move(set);
        if (self) self->face = url;
        if (snacks) snacks->show(tl(QStringLiteral("群头像已更新")));
    } catch (...) {
        const QString failure = friendlyError(std::current_exception());
        if (snacks) snacks->show(tl(QStringLiteral("修改失败：{0}"), {failure.toStdString()}));
    }
    // Reached after success and failure alike, because the handler above does not return. The flag
    // has to be cleared on both paths, or the page would stay in its uploading state; the rebuild
    // also shows the new picture if there is one.
    if (!self) co_return;
    uploading = false;
    rebuild();
}

// Asks for a new name and changes the page only after the IM core has accepted it, so a failed
// request leaves the old name on screen.
kit::Task<> GroupInfoPage::_rename() {
    QPointer<GroupInfoPage> self(this);
    auto asking = askText(this, {tl(QStringLiteral("修改群聊名称")),
                                 name,
                                 tl(QStringLiteral("群聊名称")),
                                 kNameLimit,
                                 1,
                                 true,
                                 {}});
    std::optional<QString> typed = co_await std::move(asking);
    // The order matters: `self` is tested before the member `name` is read, since the page may
    // have gone while the dialog was open. A blank or unchanged name ends here without a request.
    if (!typed || typed->isEmpty() || !self || *typed == name) co_return;
    // Taken before the request, so the outcome can still be shown if the page closes meanwhile but
    // its snack bar host remains.
    QPointer<kit::SnackBarHost> snacks(snackBarsOf(this));
    const QString newName = *typed;
    try {
        // Only the group's ID and the field being changed are filled in.
        chatcore::GroupInfo change;
        change.groupID = groupID.toStdString();
        change.groupName = newName.toStdString();
        auto set = groups().setGroupInfo(change);
        co_await std::move(set);
    } catch (...) {
        const QString failure = friendlyError(std::current_exception());
        if (snacks) snacks->show(tl(QStringLiteral("修改失败：{0}"), {failure.toStdString()}));
        co_return;
    }
    if (self) {
        self->name = newName;
        self->rebuild();
    }
    if (snacks) snacks->show(tl(QStringLiteral("群聊名称已修改")));
}

// One entry serves both readers and editors of the notice. Those who may not rename the group get
// a read-only dialog, which leaves `typed` unset, so the code below the dialogs sends nothing for
// them.
kit::Task<> GroupInfoPage::_editNotice() {
    QPointer<GroupInfoPage> self(this);
    std::optional<QString> typed;
    if (_canRename()) {
        auto asking = askText(this, {tl(QStringLiteral("群公告")),
                                     notice,
                                     tl(QStringLiteral("填写后显示在群聊天最上面；留空则不显示")),
                                     kNoticeLimit,
                                     4,
                                     true,
                                     {}});
        typed = co_await std::move(asking);
    } else {
        auto reading = showTextDialog(this, tl(QStringLiteral("群公告")),
                                      notice.isEmpty() ? tl(QStringLiteral("暂无群公告")) : notice);
        co_await std::move(reading);
    }
    // Unlike in _rename, an empty text passes, because emptying the field is how a notice is
    // removed. Confirming the text unchanged sends nothing.
    if (!typed || !self || *typed == notice) co_return;
    QPointer<kit::SnackBarHost> snacks(snackBarsOf(this));
    const QString newNotice = *typed;
    try {
        chatcore::GroupInfo change;
        change.groupID = groupID.toStdString();
        // The IM core takes an empty notification as "no change": a single blank clears it.
        change.notification = newNotice.isEmpty() ? std::string(" ") : newNotice.toStdString();
        auto set = groups().setGroupInfo(change);
        co_await std::move(set);
    } catch (...) {
        const QString failure = friendlyError(std::current_exception());
        if (snacks) snacks->show(tl(QStringLiteral("修改失败：{0}"), {failure.toStdString()}));
        co_return;
    }
    // The page keeps the empty text and not the blank that was sent, so the next edit opens with
    // an empty field and a reader sees the "暂无群公告" text.
    if (self) {
        self->notice = newNotice;
        self->rebuild();
    }
    if (snacks)
        snacks->show(newNotice.isEmpty() ? tl(QStringLiteral("群公告已清除"))
                                         : tl(QStringLiteral("群公告已更新")));
}

kit::Task<> GroupInfoPage::_leave() {
    QPointer<GroupInfoPage> self(this);
    // Read once, before the question, so that the action taken is the one the user confirmed even
    // if the member list is reloaded while the dialog is open.
    const bool owner = _iAmOwner();
    auto asking =
        owner ? confirm(this, tl(QStringLiteral("解散群聊？")),
                        tl(QStringLiteral("你是群主，解散后所有成员都会失去这个群，无法恢复。")),
                        tl(QStringLiteral("解散")), true)
              : confirm(this, tl(QStringLiteral("退出群聊？")),
                        tl(QStringLiteral("退出后将不再收到该群消息。")),
                        tl(QStringLiteral("退出")), true);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) co_return;
    QString failure;
    bool failed = false;
    try {
        auto leave = owner ? groups().dismissGroup(groupID.toStdString())
                           : groups().quitGroup(groupID.toStdString());
        co_await std::move(leave);
    } catch (...) {
        failed = true;
        failure = friendlyError(std::current_exception());
    }
    // The refresh has its own try block so that an error in it is not reported as a failure to
    // leave. It runs whether or not the page still exists, as it does not touch the page.
    if (!failed) {
        try {
            auto refresh = ImService::I().refreshConversations();
            co_await std::move(refresh);
        } catch (...) {
            // The group is gone either way; the list catches up on its next refresh.
        }
    }
    // Everything below uses the page, which may have closed during the waits above.
    KIT_GUARD(self);
    if (failed) {
        snackBarsOf(this)->show(tl(QStringLiteral("操作失败：{0}"), {failure.toStdString()}));
        co_return;
    }
    // Goes back to the navigator's first page and not just one step, so no page opened on the way
    // here is left showing a group the user is no longer in.
    if (auto *nav = kit::Navigator::of(this)) nav->popUntilFirst();
}

// Files a report against the group's owner, since the report call takes a user as its target. The
// owner comes from the loaded members if listed there, else from the IM core.
kit::Task<> GroupInfoPage::_reportGroup() {
    QPointer<GroupInfoPage> self(this);
    QString target;
    for (const auto &m : members)
        if (m.roleLevel == kOwner) {
            target = QString::fromStdString(m.userID.value_or(std::string()));
            break;
        }
    // Kept apart from `target` because an owner listed without an ID also leaves it empty. Only a
    // list with no owner at all leads to the request below.
    const bool found = std::any_of(members.begin(), members.end(),
                                   [](const auto &m) { return m.roleLevel == kOwner; });
    if (!found) {
        try {
            auto asked = groups().getGroupsInfo({groupID.toStdString()});
            std::vector<chatcore::GroupInfo> infos = co_await std::move(asked);
            if (!infos.empty())
                target = QString::fromStdString(infos.front().ownerUserID.value_or(std::string()));
        } catch (...) {
            // A failed lookup ends like a group without a known owner: the empty target leads to
            // the failure message below.
            target.clear();
        }
    }
    KIT_GUARD(self);
    QPointer<kit::SnackBarHost> snacks(snackBarsOf(this));
    // Copied now because the page can close while the reason is being typed, and the report text
    // is put together after that wait.
    const QString groupName = name;
    const QString gid = groupID;
    // Checked before the dialog opens, so nobody types a reason that could not be sent.
    if (target.isEmpty()) {
        snacks->show(tl(QStringLiteral("提交失败，请稍后再试")));
        co_return;
    }
    auto asking = askText(this, {tl(QStringLiteral("举报该群")), QString(),
                                 tl(QStringLiteral("请简述原因（骚扰、诈骗、违法内容等）")), 0, 3,
                                 false, tl(QStringLiteral("提交"))});
    std::optional<QString> reason = co_await std::move(asking);
    if (!reason) co_return;
    // The fixed pieces are a protocol text for the people who read reports: never translated.
    const QString text = QStringLiteral("【群举报：") + groupName + QStringLiteral("（") + gid +
                         QStringLiteral("）】") + reason->trimmed();
    // For a group named "Tea" with ID "12" and the reason " spam ", the text sent is
    // "【群举报：Tea（12）】spam".
    auto sending = TranslatorApi::report(SignedIn::I().imToken, text, target);
    const bool accepted = co_await std::move(sending);
    if (snacks)
        snacks->show(accepted ? tl(QStringLiteral("已提交，我们会尽快处理"))
                              : tl(QStringLiteral("提交失败，请稍后再试")));
}

} // namespace sarn
