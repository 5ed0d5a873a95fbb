#include "app/home/home_page.h"

#include "app/desktop/chat_pane.h"
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "app/open_router.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace sarn {

DesktopHome::DesktopHome(QWidget *parent) : QWidget(parent) {
    setObjectName("DesktopHome");
    auto *col = new QVBoxLayout(this);
    _user = new QLabel(this);
    _user->setObjectName("HomeUser");
    _user->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    col->addWidget(_user);
    _list = new QListWidget(this);
    _list->setObjectName("HomeConversations");
    col->addWidget(_list, 1);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const auto &list = ImService::I().conversations;
        const int row = _list->row(item);
        if (row < 0 || row >= static_cast<int>(list.size())) return;
        const auto &c = list[static_cast<std::size_t>(row)];
        const auto id = [](const std::optional<std::string> &v) {
            return v ? std::optional<QString>(QString::fromStdString(*v)) : std::nullopt;
        };
        kit::launch(openChatPane(this, QString::fromStdString(c.showName.value_or("")),
                                 id(c.userID), id(c.groupID)),
                    "open chat");
    });
    _imListener = ImService::I().addListener([this] { rebuild(); }, this);
    rebuild();
}

DesktopHome::~DesktopHome() {
    ImService::I().removeListener(_imListener);
    ImService::I().lostReason.removeListener(_lostListener);
}

void DesktopHome::rebuild() {
    const auto &im = ImService::I();
    _user->setText(im.nickname.isEmpty() ? im.userID.value_or(QString()) : im.nickname);
    _list->clear();
    for (const auto &c : im.conversations) {
        const auto name = c.showName.value_or(c.conversationID);
        QString text = QString::fromStdString(name);
        if (c.unreadCount > 0) text += QStringLiteral("  (%1)").arg(c.unreadCount);
        _list->addItem(text);
    }
}

void DesktopHome::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_started) return;
    _started = true;
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [this] { startHomeDuties(); });
}

void DesktopHome::startHomeDuties() {
    OpenRouter::I().homeReady = true;
    OpenRouter::I().flushPending();
    kit::launch(ShareIn::check(), "share check");
    kit::launch(_checkForcedPasswordChange(QPointer<DesktopHome>(this)), "password status");
    _lostListener = ImService::I().lostReason.addListener(
        [this] {
            if (_lostHandled || !ImService::I().lostReason.value()) return;
            _lostHandled = true;
            _onLost(QPointer<DesktopHome>(this));
        },
        this);
    if (ImService::I().lostReason.value()) {
        _lostHandled = true;
        _onLost(QPointer<DesktopHome>(this));
    }
}

kit::Task<> DesktopHome::_checkForcedPasswordChange(QPointer<DesktopHome> self) {
    auto status = TranslatorApi::mustChangePassword(ImService::I().imToken);
    const bool must = co_await std::move(status);
    KIT_GUARD(self);
    if (!must) co_return;
    auto *nav = kit::Navigator::of(self.data());
    if (!nav) co_return;
    auto shown = screens().changePassword(nav, true);
    co_await std::move(shown);
}

kit::Task<> DesktopHome::_onLost(QPointer<DesktopHome> self) {
    auto out = ImService::I().logout();
    co_await std::move(out);
    ImService::I().lostReason.setValue(std::nullopt);
    KIT_GUARD(self);
    auto *nav = kit::Navigator::of(self.data());
    if (!nav) co_return;
    nav->popUntilFirst();
    kit::launch(nav->replace(screens().signIn()), "sign-in after lost session");
}

} // namespace sarn
