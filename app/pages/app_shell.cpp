/*
 * Builds the root widget of the app and connects the screens to each other. The constructor fills
 * the screen table first, then build() creates the root navigator and pushes the first page, so
 * that page can already reach the others. A change of language code runs build() again with a
 * fresh navigator. The first show attaches a lifecycle observer to the window, and its state
 * changes drive draft saving on leaving and the catch-up work on return.
 */
#include "app/pages/app_shell.h"

#include "app/account/ai_consent_page.h"
#include "app/account/change_password_page.h"
#include "app/account/login_page.h"
#include "app/account/profile_page.h"
#include "app/contacts/contacts_tab.h"
#include "app/contacts/create_group_page.h"
#include "app/contacts/member_picker_page.h"
#include "app/contacts/group_info_page.h"
#include "app/contacts/new_chat.h"
#include "app/contacts/single_chat_info_page.h"
#include "app/desktop/chat_pane.h"
#include "app/calls/call_service.h"
#include "app/chat/chat_page.h"
#include "app/home/home_page.h"
#include "app/l10n/l10n.h"
#include "app/navigation.h"
#include "app/open_router.h"
#include "app/pages/splash_page.h"
#include "app/stores/announcements.h"
#include "app/stores/drafts.h"
#include "app/tools/forward_page.h"
#include "app/tools/image_preview_page.h"
#include "app/tools/merged_page.h"
#include "app/tools/chat_search_page.h"
#include "app/session/im_service.h"
#include "app/settings/announcement_detail_page.h"
#include "app/settings/announcements_page.h"
#include "app/settings/settings_page.h"
#include "app/media/share_in.h"
#include "app/ui/theme.h"
#include "kit/clock.h"
#include "kit/ui/navigator.h"

#include <QApplication>
#include <QVBoxLayout>

namespace sarn {

// Each entry is a factory or a forwarding call, so nothing is constructed until a screen is asked
// for. Calling this again simply assigns the entries anew.
void installScreens() {
    screens().home = [] { return static_cast<QWidget *>(new DesktopHome()); };
    screens().signIn = [] { return static_cast<QWidget *>(new LoginPage()); };
    screens().changePassword = [](kit::Navigator *nav, bool forced) {
        return ChangePasswordPage::push(nav, forced);
    };
    installShareScreens();
    screens().contactsTab = [] { return static_cast<QWidget *>(new ContactsTab()); };
    screens().startCreateGroup = [](QWidget *context) { return startCreateGroup(context); };
    screens().promptStartChat = [](QWidget *context) { return promptStartChat(context); };
    screens().chat = [](const QString &title, const std::optional<QString> &userID,
                        const std::optional<QString> &groupID,
                        const std::optional<SharedContent> &share) {
        return static_cast<QWidget *>(new ChatPage(title, userID, groupID, share));
    };
    // The request comes from outside any screen, so there is no widget to pass as context.
    openFullPage() = [](const OpenTarget &t) {
        kit::launch(openChatPane(nullptr, t.name, t.userID, t.groupID), "open chat");
    };
    screens().settings = [] { return static_cast<QWidget *>(new SettingsPage()); };
    screens().aiConsent = [] { return static_cast<QWidget *>(new AiConsentPage(false)); };
    screens().profile = [] { return static_cast<QWidget *>(new ProfilePage()); };
    screens().announcements = [] { return static_cast<QWidget *>(new AnnouncementsPage()); };
    screens().announcementDetail = [](const QString &id) { return announcementDetailFor(id); };
    screens().forward = [](QWidget *context, int count, const std::optional<QString> &title,
                           const std::optional<QString> &subtitle, bool pickOne) {
        return ForwardPage::pick(context, count, title, subtitle, pickOne);
    };
    screens().mediaPreview = [](QWidget *context, const QStringList &paths) {
        return ImagePreviewPage::pick(context, paths);
    };
    screens().mergedHistory = [](const chatcore::Message &message) {
        return static_cast<QWidget *>(new MergedPage(message));
    };
    screens().pickMembers = [](QWidget *context, const std::set<QString> &excluded,
                               const QString &title) {
        // Prefers the navigator around the caller, so the picker opens in the same pane, and falls
        // back to the root one when there is no context or no navigator around it.
        kit::Navigator *nav = context ? kit::Navigator::of(context) : nullptr;
        return MemberPickerPage::pick(nav ? nav : navigatorKey().currentState(), excluded, title);
    };
    screens().chatSearch = [](QWidget *context, const QString &conversationID) {
        return ChatSearchPage::open(context, conversationID);
    };
    screens().groupInfo = [](QWidget *context, const QString &groupID, const QString &title,
                             const std::optional<QString> &conversationID) {
        return GroupInfoPage::open(context, groupID, title, conversationID);
    };
    screens().singleChatInfo = [](QWidget *context, const QString &userID, const QString &title,
                                  bool blocked, const std::optional<QString> &conversationID) {
        return SingleChatInfoPage::open(context, userID, title, blocked, conversationID);
    };
}

App::App(std::function<QWidget *()> firstPage, QWidget *parent)
    : QWidget(parent), _firstPage(std::move(firstPage)) {
    setObjectName("App");
    setWindowTitle(QString::fromLatin1(kTitle));
    installScreens();
    if (!_firstPage) _firstPage = [] { return static_cast<QWidget *>(new Splash()); };
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) applyTheme(*app);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ShareIn::init();
    // The service keeps this callback and may call it after the shell is gone; the QPointer then
    // turns null and the answer is false.
    ImService::I().inForeground = [self = QPointer<App>(this)] {
        return self && self->_state == kit::LifecycleState::resumed;
    };
    _l10n = L10n::I().addListener(
        [this] {
            // A notification that leaves the language code unchanged must not rebuild, since that
            // would throw away the screens the user has open.
            if (L10n::I().code() != _key) build();
        },
        this);
    build();
}

// The listener captures this, so it must not outlive the widget.
App::~App() { L10n::I().removeListener(_l10n); }

// Used for the first build and for each language change. The key is stored first, because the
// listener compares against it to decide whether another build is due.
void App::build() {
    _key = L10n::I().code();
    setLocale(L10n::I().locale());
    if (_nav) {
        // A new language replaces the whole screen tree, which starts again at the splash.
        _nav->hide();
        // Deletion waits for the event loop, because the language change may come from a handler
        // inside the old tree, which still has to return. Hiding it above removes it from view
        // right away.
        _nav->deleteLater();
        _nav = nullptr;
    }
    _nav = new kit::Navigator(this, &navigatorKey());
    _nav->setObjectName(QStringLiteral("RootNavigator:") + _key);
    layout()->addWidget(_nav);
    kit::launch(_nav->push(_firstPage()), "first screen");
}

void App::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (QWidget *w = window()) {
        w->setWindowTitle(QString::fromLatin1(kTitle));
        // Attached on show rather than in the constructor, since window() gives the real top-level
        // widget once this one has been placed. Later shows keep the same observer, so state
        // changes are not handled twice.
        if (!_lifecycle) {
            _lifecycle = std::make_unique<kit::AppLifecycle>(w);
            connect(_lifecycle.get(), &kit::AppLifecycle::stateChanged, this,
                    [this](kit::LifecycleState s) { didChangeAppLifecycleState(s); });
        }
    }
}

void App::didChangeAppLifecycleState(kit::LifecycleState state) {
    // Set before the work below, because the inForeground callback reads it and the launched tasks
    // may ask.
    _state = state;
    switch (state) {
    case kit::LifecycleState::paused:
    case kit::LifecycleState::hidden:
        // The first time is kept when several background states follow each other: hidden at 1000,
        // paused at 1200 and resumed at 5000 gives a pause of 4000 ms, not 3800.
        if (!_pausedAt) _pausedAt = kit::Clock::I().monotonic();
        kit::launch(Drafts::I().flush(), "drafts flush");
        break;
    case kit::LifecycleState::resumed: {
        // Zero when no pause was recorded, as on a return from inactive.
        const std::int64_t pausedFor = _pausedAt ? kit::Clock::I().monotonic() - *_pausedAt : 0;
        _pausedAt.reset();
        auto &im = ImService::I();
        kit::launch(im.wake(pausedFor), "wake");
        // wake() runs even without a user; the badge, calls, announcements and shared content need
        // someone signed in.
        if (im.userID) {
            kit::launch(im.syncBadgeFromTotal(), "badge sync");
            CallService::I().onResumed();
            kit::launch(Announcements::I().refresh(), "announcements");
            ShareIn::checkSoon();
        }
        break;
    }
    // Losing focus alone neither starts the pause time nor saves drafts.
    case kit::LifecycleState::inactive:
        break;
    }
}

} // namespace sarn
