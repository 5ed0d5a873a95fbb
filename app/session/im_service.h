#pragma once

#include "app/session/auth_service.h"
#include "app/session/conversation_list.h"
#include "app/session/im_core_wiring.h"
#include "app/session/im_session.h"
#include "app/session/message_intake.h"
#include "app/session/push_service.h"
#include "app/signed_in.h"
#include "app/translation/translation_store.h"
#include "chatcore_kit/src/models/conversation_info.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/change_notifier.h"
#include "kit/clock.h"
#include "kit/stream.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sarn {

// The IM connection as screens show it.
enum class ConnState { connecting, connected, failed };

// What a restore of the stored session decided.
enum class RestoreOutcome { restored, needLogin, retry };

const char *nameOf(ConnState state);
const char *nameOf(RestoreOutcome outcome);

// The signed-in IM session: the user, the IM core's connection and listeners, the conversation
// list and the streams of incoming events. Everything runs on the app's event loop. The work
// is done by the collaborators it owns: the session (sign-in, restore, recovery, sign-out), the
// core wiring (initialisation, listeners, connection state), message intake and the
// conversation list; the operations stay here, where callers find them.
class ImService : public kit::ChangeNotifier {
    friend class ImSession;
    friend class ImCoreWiring;

public:
    // Coroutines of a finished test may still hold the instance.
    static constexpr bool kRetainOnDrop = true;

    // The one instance, owned by the app's services.
    static ImService &I();

    ImService();
    ~ImService() override;
    ImService(const ImService &) = delete;
    ImService &operator=(const ImService &) = delete;

    // Stops the timers of an instance that is dropped but kept alive.
    void retire();

private:
    ImSession _session{*this};
    ImCoreWiring _core{*this};
    MessageIntake _intake;
    ConversationList _list;

public:
    // Who is signed in: the fields of SignedIn, which the services below the session read.
    // None while signed out.
    std::optional<QString> &userID = SignedIn::I().userID;
    QString &imToken = SignedIn::I().imToken;
    // The user's own language: the target of message translation and of announcements.
    QString &lang = SignedIn::I().lang;

    // Session: sign-in, restore, recovery and sign-out.

    // Between the re-reads of a secure store that is not yet available, in milliseconds.
    static inline const std::vector<std::int64_t> keychainRetryDelaysMs{300, 900, 2000};
    // The system account whose messages are the operator's announcements.
    static constexpr const char *kAdminID = MessageIntake::kAdminID;
    // Remembered client message ids: above kSeenMax, the oldest kSeenDrop are forgotten.
    static constexpr std::size_t kSeenMax = MessageIntake::kSeenMax;
    static constexpr std::size_t kSeenDrop = MessageIntake::kSeenDrop;

    QString nickname;
    QString faceURL;
    ConnState connState = ConnState::connecting;
    // Set once the connection succeeded or another user's message arrived; never cleared.
    bool wasOnline = false;
    // "kicked", "expired" or "invalid" once the session is lost for good; the home reacts.
    kit::ValueNotifier<std::optional<QString>> lostReason;
    // In the core's order, without the system account's conversation. Changed only through
    // the operations below, which record what changed for the views that follow it.
    const ConversationItems &conversations = _list.items();
    TranslationStore &translations = _intake.translations;
    // Counts changes of group information.
    kit::ValueNotifier<std::int64_t> groupsTick{0};
    // Run in order at every sign-out, none awaited; a failing hook is ignored.
    std::vector<std::function<kit::Task<>()>> signOutHooks;
    // Whether the app is in the foreground; the app shell sets it. Unset counts as background.
    std::function<bool()> &inForeground = SignedIn::I().inForeground;

    // One sign-in at a time: the same user and token share the running sign-in, another one
    // waits for it. Fails with the IM core's error.
    kit::Task<> login(Session session, QString lang) {
        return _session.login(std::move(session), std::move(lang));
    }
    // Single flight: concurrent callers share one restore.
    kit::Task<RestoreOutcome> tryRestore() { return _session.tryRestore(); }
    kit::Task<> recoverIfNeeded() { return _session.recoverIfNeeded(); }
    // The app was away for `pausedForMs` milliseconds.
    kit::Task<> wake(std::int64_t pausedForMs) { return _session.wake(pausedForMs); }
    kit::Task<> nudgeNetwork() { return _session.nudgeNetwork(); }
    // Never fails; the IM core's sign-out is limited to 10 s and push unregistering to 8 s.
    kit::Task<> logout() { return _session.logout(); }

    // Event intake, conversation list and unread badge.

    // Every published new message, online or from the offline catch-up.
    kit::Stream<chatcore::Message> &incoming() { return _intake.incoming; }
    // The published messages that arrived online.
    kit::Stream<chatcore::Message> &liveIncoming() { return _intake.liveIncoming; }
    // Client message ids of revoked messages.
    kit::Stream<std::string> &revoked() { return _intake.revoked; }
    // The message ids of each one-to-one read receipt.
    kit::Stream<std::vector<std::string>> &readReceipts() { return _intake.readReceipts; }

    // Never fails; on failure the list keeps its content. Reloads never overlap (see
    // ConversationList::refresh).
    kit::Task<> refreshConversations() { return _list.refresh(); }
    // Takes `list` as the conversation list, as a refresh does with the core's answer, and
    // notifies.
    void replaceConversations(std::vector<chatcore::ConversationInfo> list) {
        _list.replace(std::move(list));
        notifyListeners();
    }
    // What the latest change of the conversation list did.
    const ConversationChanges &conversationChanges() const { return _list.changes(); }
    std::int64_t totalUnread() const { return _list.totalUnread(); }
    kit::Task<> markRead(QString conversationID, std::optional<QString> groupID = std::nullopt,
                         std::optional<QString> userID = std::nullopt) {
        return _list.markRead(std::move(conversationID), std::move(groupID), std::move(userID));
    }
    kit::Task<> syncBadgeFromTotal(int attempt = 0) { return _list.syncBadgeFromTotal(attempt); }
    // 40 messages before `start` (the newest without one), translations and call signals left
    // out. Fails with the IM core's error.
    kit::Task<std::vector<chatcore::Message>>
    history(QString conversationID, std::optional<chatcore::Message> start = std::nullopt);
    // Up to 15 messages after `anchor`, oldest first, treated as `history` treats its page. No
    // list counts as empty. Fails with the IM core's error.
    kit::Task<std::vector<chatcore::Message>> historyAfter(QString conversationID,
                                                           chatcore::Message anchor);
    // Exactly one of the two ids is given.
    kit::Task<QString> conversationIdOf(std::optional<QString> groupID,
                                        std::optional<QString> userID);
    kit::Task<bool> isBlocked(QString userID);

    // Handlers of the IM core's events; public so that tests can feed events directly.
    void _onMessage(const chatcore::Message &message, bool offline = false) {
        _intake.onMessage(message, offline);
    }
    // The list of a conversation change event of the core (changed or new conversations).
    void _onConversations(const std::vector<chatcore::ConversationInfo> &list) {
        _list.apply(list);
    }
    void _setConn(ConnState state) { _core.setConn(state); }
    kit::Task<> _onSdkLost(QString reason) { return _session.onSdkLost(std::move(reason)); }
    kit::Task<> _syncBadge(std::int64_t total) { return _list.syncBadge(total); }
    kit::Task<> _recover(int attempt) { return _session.recover(attempt); }
    bool _loginInFlight() const { return _session.loginInFlight(); }
    const std::deque<std::string> &_seenList() const { return _intake.seenList(); }

private:
    kit::Task<> _syncPending() { return _session.syncPending(); }

public:
    // Sending and message operations
    //
    // Every send creates the message with the IM core and sends it to `userID` or `groupID`
    // (exactly one is set) with its offline-push information; `groupName` serves only the push
    // texts. Failures of the IM core reach the caller unchanged unless noted. The call types are
    // those of app/calls/call_messages.h.

    // A forward destination as the forward picker delivers it.
    struct ForwardTarget {
        std::optional<QString> groupID;
        QString name;
        std::optional<QString> userID;
    };

    // The sound that a push plays on the receiving device.
    static constexpr char kPushSound[] = "sarn_chime.wav";
    // Side of the square avatar picture, in pixels.
    static constexpr int kAvatarSide = 320;
    // Video thumbnails: the largest width and height in pixels, and the JPEG quality.
    static constexpr int kThumbSide = 640;
    static constexpr int kThumbQuality = 75;

    kit::Task<chatcore::Message> sendText(QString text, std::optional<QString> groupID,
                                          std::optional<QString> groupName,
                                          std::optional<QString> userID);
    // With `reaction`, the message becomes an emoji reaction to `quoted` (its `ex` {"k":"react"}).
    kit::Task<chatcore::Message> sendQuote(QString text, chatcore::Message quoted,
                                           std::optional<QString> groupID,
                                           std::optional<QString> groupName,
                                           std::optional<QString> userID, bool reaction = false);
    // The three media sends fail with one error naming the step, the file and the cause.
    kit::Task<chatcore::Message> sendImage(QString path, std::optional<QString> groupID,
                                           std::optional<QString> groupName,
                                           std::optional<QString> userID);
    // `duration` in whole seconds.
    kit::Task<chatcore::Message> sendVideo(QString path, std::int64_t duration,
                                           std::optional<QString> groupID,
                                           std::optional<QString> groupName,
                                           std::optional<QString> userID);
    // `name` is what the receiver sees; only its last path component is ever sent.
    kit::Task<chatcore::Message> sendFile(QString path, QString name,
                                          std::optional<QString> groupID,
                                          std::optional<QString> groupName,
                                          std::optional<QString> userID);
    // Coordinates in degrees.
    kit::Task<chatcore::Message> sendLocation(QString description, std::optional<QString> groupID,
                                              std::optional<QString> groupName,
                                              std::optional<QString> userID, double latitude,
                                              double longitude);
    kit::Task<chatcore::Message> sendVoice(QString path, std::int64_t seconds,
                                           std::optional<QString> groupID,
                                           std::optional<QString> groupName,
                                           std::optional<QString> userID);
    // Sends an existing (failed) message again.
    kit::Task<chatcore::Message> resend(chatcore::Message message, std::optional<QString> groupID,
                                        std::optional<QString> groupName,
                                        std::optional<QString> userID);
    // To each target in turn, merged into one history message or message by message; the first
    // failure ends it, and what was sent before stays sent.
    kit::Task<> forwardTo(std::vector<chatcore::Message> messages,
                          std::vector<ForwardTarget> targets, bool merged, QString title);

    // With `push` (title, body) the signal goes as a normal message with that push; without, it
    // goes online-only with no push.
    kit::Task<> sendCall(struct CallSignal signal, QString userID,
                         std::optional<std::pair<QString, QString>> push = std::nullopt);
    kit::Task<chatcore::Message> sendCallRecord(struct CallRecord record, QString userID);
    // Online-only, to the signal's group.
    kit::Task<> sendGroupCallSignal(struct GroupCallSignal signal);
    // `push` is the push body; without it the record goes with no push.
    kit::Task<chatcore::Message> sendGroupCallRecord(struct GroupCallRecord record, QString groupID,
                                                     std::optional<QString> groupName,
                                                     std::optional<QString> push = std::nullopt);

    // Deletes on the server too where it can, else locally only.
    kit::Task<> deleteMessages(QString conversationID, std::vector<QString> clientMsgIDs);
    // Revokes, then announces the id on `revoked()`.
    kit::Task<> revoke(QString conversationID, QString clientMsgID);
    kit::Task<> block(QString userID);
    kit::Task<> unblock(QString userID);
    // Clears and hides the conversation, then refreshes the list and the badge.
    kit::Task<> deleteConversation(QString conversationID);
    kit::Task<> hideConversation(QString conversationID);

    // A new 320 x 320 PNG of the picture's centred square, in the temporary folder.
    static kit::Task<QString> squareAvatarPng(QString path);
    // The URL of the uploaded square avatar.
    kit::Task<QString> uploadAvatar(QString path);
    // Changes only the values given.
    kit::Task<> updateProfile(std::optional<QString> nickname = std::nullopt,
                              std::optional<QString> faceURL = std::nullopt);
    kit::Task<> setLang(QString newLang);

    // The own name in pushes: the nickname, else the user id.
    QString _senderName() const;
    // The complete push information of a message with the body `desc`.
    chatcore::OfflinePushInfo _push(QString desc, std::optional<QString> groupID,
                                    std::optional<QString> groupName,
                                    std::optional<QString> kind = std::nullopt) const;
};

} // namespace sarn
