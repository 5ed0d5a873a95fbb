// The one-time offer of desktop notifications.
#include "app/desktop/desktop_prefs.h"
#include "app/desktop/desktop_services.h"
#include "app/l10n/l10n.h"
#include "kit/ui/dialogs.h"

#include <QPointer>

namespace sarn {

kit::Task<> maybeShowNotifyIntro(QWidget *context) {
    DesktopServices &svc = DesktopServices::I();
    DesktopPrefs &prefs = DesktopPrefs::I();
    if (prefs.seenIntro) {
        auto refreshed = svc.refreshPermission();
        co_await std::move(refreshed);
        co_return;
    }
    QPointer<QWidget> guard(context);
    auto marked = prefs.setSeenIntro();
    co_await std::move(marked);
    if (!guard || !guard->isVisible()) co_return;
    auto asked = kit::showMessageDialog(
        guard, tl("开启桌面通知？"),
        tl("Sarn Me "
           "在后台运行时，有新消息会用系统通知提醒你。你可以随时在「设置」里关闭、改成不显示内容，"
           "或对某个会话设为免打扰。退出应用后将不再提醒。"),
        {{tl("暂不开启"), false}, {tl("开启"), true}});
    const kit::Value answer = co_await std::move(asked);
    if (answer.is_boolean() && answer.get<bool>()) {
        auto requested = svc.requestPermissionIfNeeded();
        const NotifyPermission permission = co_await std::move(requested);
        auto set = prefs.setNotifyEnabled(permission != NotifyPermission::denied);
        co_await std::move(set);
        co_return;
    }
    auto off = prefs.setNotifyEnabled(false);
    co_await std::move(off);
    auto refreshed = svc.refreshPermission();
    co_await std::move(refreshed);
}

} // namespace sarn
