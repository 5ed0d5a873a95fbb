#pragma once

#include "app/desktop/desktop_prefs.h"
#include "chatcore_kit/src/models/message.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace sarn {

enum class NotifyVerdict { show, summary, skip };

// One received message and what the decision about it needs to know.
struct NotifyInput {
    const chatcore::Message &message;
    QString myUserID;
    // The main window is focused, visible and not minimised.
    bool windowActive = false;
    // Whether the conversation of a key is muted.
    std::function<bool(const QString &key)> muted;
    // Milliseconds since the epoch.
    std::int64_t now = 0;
};

struct NotifyDecision {
    NotifyVerdict verdict = NotifyVerdict::skip;
    // The rule that decided: "disabled", "self", "system", "custom", "reaction", "duplicate",
    // "stale", "active", "muted", "flood", "flood-merged" or "ok".
    QString reason;
    // The conversation key; empty for the rules that decide before it is known, and for "flood".
    QString key;
    // For a summary: how many messages it stands for. 0 otherwise.
    int count = 0;
};

// Decides, for every message received online, whether to show a notification, fold it into a
// summary, or stay silent. Holds no timers; its memory is bounded (the last kSeenCapacity
// message ids, the shows of the last flood window).
class NotifyGate {
public:
    static constexpr std::int64_t kStaleMs = 90'000;
    static constexpr std::int64_t kFloodWindowMs = 10'000;
    static constexpr std::size_t kFloodThreshold = 5;
    static constexpr std::size_t kSeenCapacity = 600;

    NotifyDecision decide(const NotifyInput &input, const DesktopPrefs &prefs);
    void reset();

    // Folded messages not yet told in a summary.
    int suppressed() const { return _suppressed; }

private:
    std::set<std::string> _seen;
    std::deque<std::string> _seenOrder;
    std::deque<std::int64_t> _shownAt;
    int _suppressed = 0;
    std::optional<std::int64_t> _lastSummaryAt;
};

// "g:<group id>" for a group message, else "u:<peer>", the peer being the receiver of my own
// message and the sender of anyone else's.
QString conversationKeyOf(const chatcore::Message &message, const QString &myUserID);

// The notification id of a conversation key (or of "summary", "incoming-call"): a one-at-a-time
// hash over the key's UTF-16 code units, masked to 30 bits, plus 1: in 1 .. 2^30. The same key
// always gives the same id, so a conversation's newer notification replaces its older one.
int notificationIdFor(const QString &key);

// The text a notification carries back when it is clicked: {"k": key, "n": name}.
struct NotifyPayload {
    QString key;
    QString name;

    QString encode() const;
    // None unless the text is an object whose "k" is a text longer than the 2-character prefix
    // and whose "n", when present, is a text.
    static std::optional<NotifyPayload> decode(const QString &text);

    std::optional<QString> userID() const;
    std::optional<QString> groupID() const;
};

} // namespace sarn
