/*
 * Runs a signed-in home's start-up work once, after it is first shown, and leads the user from a
 * lost session to the sign-in screen. startHomeDuties() arms an event filter and queues
 * afterFirstFrame(), which opens the router and launches the checks and loads. The listener on the
 * lost reason starts _onSessionLost(), which shows the dialog, signs out and replaces the home.
 * The coroutines are static and take a QPointer because the home can be destroyed while they are
 * suspended.
 */
#include "app/home/home_duties.h"

#include "app/l10n/l10n.h"
#include "app/media/share_in.h"
#include "app/navigation.h"
#include "app/open_router.h"
#include "app/session/im_service.h"
#include "app/side_server/translator_api.h"
#include "app/stores/announcements.h"
#include "app/stores/drafts.h"
#include "app/stores/portals.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/guard.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sarn {

namespace {

// One after another: the announcements are requested after the drafts are in, and the portals
// last.
kit::Task<> loadStores() {
    auto drafts = Drafts::I().ensureLoaded();
    co_await std::move(drafts);
    auto announcements = Announcements::I().load();
    co_await std::move(announcements);
    auto portals = Portals::I().load();
    co_await std::move(portals);
}

// The session-lost dialog: a tap outside does not close it, only its one button does.
kit::Task<kit::Value> showLostDialog(QWidget *anchor, const QString &message) {
    auto *content = new QWidget();
    content->setObjectName("LostSessionDialog");
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 24, 24, 16);
    col->setSpacing(12);
    auto *title = new kit::PlainLabel(tl(QStringLiteral("已退出登录")), content);
    title->setObjectName("dialogTitle");
    col->addWidget(title);
    auto *text = new kit::PlainLabel(message, content);
    text->setObjectName("dialogText");
    text->setWordWrap(true);
    col->addWidget(text);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    auto *ok = new QPushButton(tl(QStringLiteral("确定")), content);
    ok->setObjectName("dialogButton");
    ok->setFlat(true);
    QObject::connect(ok, &QPushButton::clicked, ok, [ok] {
        // Looked up at the click, because the content is handed to its dialog only by the
        // showDialog() call below.
        if (auto *o = kit::ModalOverlay::of(ok)) o->finish(true);
    });
    row->addWidget(ok);
    col->addLayout(row);
    return kit::showDialog(anchor, content, false);
}

} // namespace

HomeDuties::HomeDuties(QWidget *home) : QObject(home), _home(home) {}

HomeDuties::~HomeDuties() { stopHomeDuties(); }

// Call it once per home. The lost reason is watched at once, without waiting for the first frame.
void HomeDuties::startHomeDuties(std::function<void()> onReady) {
    _onReady = std::move(onReady);
    _armed = true;
    _home->installEventFilter(this);
    // A home already on screen gets no further Show event, so the work is queued here instead.
    if (_home->isVisible()) QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
    _lostListener = ImService::I().lostReason.addListener(
        [self = QPointer<HomeDuties>(this)] { kit::launch(_onSessionLost(self), "session lost"); },
        this);
}

// May run twice, from the home's destructor and then from ~HomeDuties(); the cleared connection
// makes the second call do nothing.
void HomeDuties::stopHomeDuties() {
    if (_lostListener) ImService::I().lostReason.removeListener(_lostListener);
    _lostListener = {};
}

// Returns false so that the home still handles its own Show event.
bool HomeDuties::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _home && event->type() == QEvent::Show && _armed && !_ran)
        // Queued behind the paint of the first frame.
        QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
    return false;
}

void HomeDuties::afterFirstFrame() {
    // Show, hide and show again before the event loop turns queues two calls; the second ends
    // here.
    if (_ran) return;
    _ran = true;
    _home->removeEventFilter(this);
    // First, since the pending open and the shared content are delivered only once it holds.
    OpenRouter::I().homeReady = true;
    OpenRouter::I().flushPending();
    kit::launch(ShareIn::check(), "share check");
    kit::launch(_checkForcedPasswordChange(QPointer<HomeDuties>(this)), "password status");
    kit::launch(loadStores(), "home stores");
    // The tasks above have been launched but not awaited, so the callback must not count on the
    // stores being loaded.
    if (_onReady) _onReady();
}

kit::Task<> HomeDuties::_checkForcedPasswordChange(QPointer<HomeDuties> self) {
    auto status = TranslatorApi::mustChangePassword(ImService::I().imToken);
    const bool must = co_await std::move(status);
    // The home may have gone during the request, so `self` is tested before it is used again.
    KIT_GUARD(self);
    if (!must || !self->_home) co_return;
    // The side server enforces the change itself; the page only keeps the user on it.
    auto *nav = navigatorKey().currentState();
    // Without a main navigator, the one around the home is used.
    if (!nav) nav = kit::Navigator::of(self->_home.data());
    if (!nav || !screens().changePassword) co_return;
    auto shown = screens().changePassword(nav, true);
    co_await std::move(shown);
}

// Reasons are matched exactly; an unknown or empty one gets the last, general message.
QString HomeDuties::lostMessage(const QString &reason) {
    if (reason == QLatin1String("kicked"))
        return tl(QStringLiteral(
            "你的账号在另一台设备登录了，这里已下线。如果不是你本人操作，请尽快修改密码。"));
    if (reason == QLatin1String("expired")) return tl(QStringLiteral("登录已过期，请重新登录。"));
    return tl(QStringLiteral(
        "登录状态已失效（账号可能被停用或密码已重置），请重新登录；仍有问题请联系管理员。"));
}

kit::Task<> HomeDuties::_onSessionLost(QPointer<HomeDuties> self) {
    auto &im = ImService::I();
    const auto reason = im.lostReason.value();
    // Resetting the reason at the end of this method is a change too; the empty value stops the
    // call it causes.
    if (!reason || !self || self->lostShown || !self->_home) co_return;
    // Set before the first wait, so a second reason arriving while the dialog is up does not open
    // another.
    self->lostShown = true;
    QPointer<QWidget> home = self->_home;
    auto dialog = showLostDialog(home.data(), lostMessage(*reason));
    co_await std::move(dialog);
    // The sign-out happens even when the home went away while the dialog was up.
    auto out = im.logout();
    co_await std::move(out);
    // Cleared after the sign-out and before the check on the home, so the old reason does not
    // linger into the next session.
    im.lostReason.setValue(std::nullopt);
    KIT_GUARD(home);
    auto *nav = navigatorKey().currentState();
    if (!nav) nav = kit::Navigator::of(home.data());
    if (!nav || !screens().signIn) co_return;
    // Pages above the first go, then the first is replaced, so no way back leads into the
    // signed-out home.
    nav->popUntilFirst();
    kit::launch(nav->replace(screens().signIn()), "sign-in after lost session");
}

} // namespace sarn
