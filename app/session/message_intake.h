#pragma once

#include "app/calls/call_messages.h"
#include "app/translation/translation_store.h"
#include "chatcore_kit/src/models/message.h"
#include "kit/stream.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sarn {

// What message intake hands on to the rest of the app. Each may be left unset.
struct IntakeHooks {
    // The signed-in user's id; none while signed out.
    std::function<std::optional<std::string>()> me;
    // A message of another user arrived: the connection is evidently up.
    std::function<void()> heardFromOthers;
    // A message of the system account arrived: the announcements changed.
    std::function<void()> announcement;
    // A call signal of another user, with its send time in milliseconds since the epoch.
    std::function<void(const CallSignal &, const std::string &sender, std::int64_t sendTime)>
        callSignal;
    // A group-call signal with its sender and the group of the message that carried it.
    std::function<void(const GroupCallSignal &, const std::string &sender,
                       const std::string &groupID, std::int64_t sendTime)>
        groupCallSignal;
    // The translations changed.
    std::function<void()> translationsChanged;
    // Whether the app is in the foreground; unset counts as background.
    std::function<bool()> inForeground;
    // Plays the message chime.
    std::function<void()> chime;
};

// Routes each message the IM core delivers: system-account messages to the announcements,
// call signals to the call services, translations to the translation store (only within the
// conversation of the message they translate), everything else to the streams, each client
// message id once.
class MessageIntake {
public:
    // The system account whose messages are the operator's announcements.
    static constexpr char kAdminID[] = "imAdmin";
    // Remembered client message ids: above kSeenMax, the oldest kSeenDrop are forgotten.
    static constexpr std::size_t kSeenMax = 300;
    static constexpr std::size_t kSeenDrop = 100;
    // Server ids remembered for the conversation check of translations.
    static constexpr std::size_t kOriginMemory = 20'000;

    explicit MessageIntake(IntakeHooks hooks = {}) : _hooks(std::move(hooks)) {}

    // `offline`: delivered by the catch-up after a reconnection, not live.
    void onMessage(const chatcore::Message &message, bool offline = false);
    // A page of history, oldest first: translations go to the store, call signals are dropped,
    // the rest is returned in order.
    std::vector<chatcore::Message> takeHistory(const std::vector<chatcore::Message> &page);
    // Forgets translations and remembered ids: another user signs in.
    void forget();

    TranslationStore translations;
    kit::Stream<chatcore::Message> incoming;
    kit::Stream<chatcore::Message> liveIncoming;
    kit::Stream<std::string> revoked;
    kit::Stream<std::vector<std::string>> readReceipts;
    const std::deque<std::string> &seenList() const { return _seenIds; }

private:
    // False when the id was seen before; else remembers it.
    bool firstSighting(const std::string &clientMsgID);
    bool acceptTranslation(const chatcore::Message &carrier, const QString &origin);
    void noteOrigin(const chatcore::Message &message);
    void maybeChime(const chatcore::Message &message);
    bool fromMe(const chatcore::Message &message) const;

    IntakeHooks _hooks;
    std::deque<std::string> _seenIds;
    std::unordered_set<std::string> _seenSet;
    // The conversation of each message whose server id was seen, so that a translation attaches
    // only within the conversation of the message it translates. Bounded, oldest dropped first.
    std::unordered_map<std::string, std::string> _originConversation;
    std::deque<std::string> _originOrder;
    // The conversation each stored translation came from.
    std::map<QString, std::string> _translationConversation;
};

} // namespace sarn
