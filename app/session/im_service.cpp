/*
 * Connects the service's collaborators and answers its read requests. The constructor hands
 * message intake and the conversation list callbacks through which they reach the user id, the
 * connection state, the call services and the change notification without knowing ImService. The
 * history reads send the core's pages through that same intake, so stored messages are filtered
 * like the rest; the id and blacklist lookups go directly to the core.
 */
#include "app/session/im_service.h"

#include "app/calls/call_service.h"
#include "app/calls/group_call_service.h"
#include "app/media/chime.h"
#include "app/services.h"
#include "app/stores/announcements.h"
#include "chatcore_kit/src/chat_core.h"
#include "chatcore_kit/src/models/im_codes.h"

namespace sarn {

namespace {

constexpr std::int64_t kHistoryPage = 40;

chatcore::IMManager &im() { return chatcore::ChatCore::iMManager(); }

std::string std_(const QString &s) { return s.toStdString(); }

} // namespace

// The switch has no default, so compilers can warn when a new enumerator lacks a name. "?" is
// reached only by a value outside the enumeration.
const char *nameOf(ConnState state) {
    switch (state) {
    case ConnState::connecting:
        return "connecting";
    case ConnState::connected:
        return "connected";
    case ConnState::failed:
        return "failed";
    }
    return "?";
}

const char *nameOf(RestoreOutcome outcome) {
    switch (outcome) {
    case RestoreOutcome::restored:
        return "restored";
    case RestoreOutcome::needLogin:
        return "needLogin";
    case RestoreOutcome::retry:
        return "retry";
    }
    return "?";
}

ImService &ImService::I() { return Services::I().get<ImService>(); }

// `_intake` and `_list` are declared before `userID`, `connState` and `inForeground`, so they are
// built first. Their constructors may store these callbacks but must not call them, as the members
// they read are not initialised yet.
ImService::ImService()
    : _intake(IntakeHooks{
          .me = [this]() -> std::optional<std::string> {
              if (!userID) return std::nullopt;
              return std_(*userID);
          },
          .heardFromOthers =
              [this] {
                  // A message from someone else shows that the connection works even if the core
                  // has not reported it. When the state is already connected there is nothing to
                  // correct.
                  if (connState == ConnState::connected) return;
                  wasOnline = true;
                  _core.setConn(ConnState::connected);
              },
          .announcement =
              [this] {
                  // The two reloads are launched separately, so neither waits for the other or
                  // holds up the intake of the message.
                  kit::launch(Announcements::I().refresh(), "announcements");
                  kit::launch(refreshConversations(), "refresh");
              },
          .callSignal = [](const CallSignal &signal, const std::string &sender,
                           std::int64_t sent) { CallService::I().onSignal(signal, sender, sent); },
          .groupCallSignal =
              [](const GroupCallSignal &signal, const std::string &sender,
                 const std::string &groupID, std::int64_t sent) {
                  GroupCallService::I().onSignal(signal, sender, groupID, sent);
              },
          .translationsChanged = [this] { notifyListeners(); },
          .inForeground = [this] { return inForeground && inForeground(); },
          .chime = [] { kit::launch(Chime::play(), "chime"); },
      }),
      _list([this] { return userID.has_value(); }, [this] { notifyListeners(); }) {}

ImService::~ImService() = default;

// Coroutines can keep a dropped instance alive, and its timers with it; without this they would
// still fire and change its state.
void ImService::retire() {
    _session.stopTimers();
    _core.stopTimers();
}

// --- Read side -------------------------------------------------------------------------------

kit::Task<std::vector<chatcore::Message>>
ImService::history(QString conversationID, std::optional<chatcore::Message> start) {
    auto t = im().messageManager.getAdvancedHistoryMessageList(std_(conversationID),
                                                               std::move(start), kHistoryPage);
    chatcore::AdvancedMessage page = co_await std::move(t);
    // A missing list counts as an empty page. The intake may return fewer messages than it was
    // given: with 3 translations among 40 messages, 37 come back, so a short page does not prove
    // that the history has ended.
    std::vector<chatcore::Message> kept =
        _intake.takeHistory(page.messageList.value_or(std::vector<chatcore::Message>()));
    // Translations found in the page go to the intake instead of the caller, so views have to be
    // told to read them again.
    notifyListeners();
    co_return kept;
}

kit::Task<std::vector<chatcore::Message>> ImService::historyAfter(QString conversationID,
                                                                  chatcore::Message anchor) {
    // No page size is passed, so the core's own default applies here and not kHistoryPage.
    auto t = im().messageManager.getAdvancedHistoryMessageListReverse(std_(conversationID),
                                                                      std::move(anchor));
    chatcore::AdvancedMessage page = co_await std::move(t);
    std::vector<chatcore::Message> kept =
        _intake.takeHistory(page.messageList.value_or(std::vector<chatcore::Message>()));
    notifyListeners();
    co_return kept;
}

// The parameter `userID` hides the member of that name: this is the other party, not the signed-in
// user. Parameters are taken by value because the coroutine outlives the caller's arguments when
// it suspends.
kit::Task<QString> ImService::conversationIdOf(std::optional<QString> groupID,
                                               std::optional<QString> userID) {
    using chatcore::SessionType;
    std::string id;
    // The group decides if it is given; `userID` is read only without one.
    if (groupID) {
        auto t = im().conversationManager.getConversationIDBySessionType(std_(*groupID),
                                                                         SessionType::group);
        id = co_await std::move(t);
    } else {
        auto t = im().conversationManager.getConversationIDBySessionType(
            std_(userID.value_or(QString())), SessionType::oneToOne);
        id = co_await std::move(t);
    }
    co_return QString::fromStdString(id);
}

// Fetches the blacklist anew on each call, so the answer reflects the core's current list at the
// cost of a request. An entry without a user id matches nobody.
kit::Task<bool> ImService::isBlocked(QString userID) {
    auto t = im().friendshipManager.getBlacklist();
    const auto list = co_await std::move(t);
    const std::string id = std_(userID);
    for (const auto &b : list)
        if (b.userID == std::optional<std::string>(id)) co_return true;
    co_return false;
}

} // namespace sarn
