#pragma once

#include "app/stores/drafts.h"
#include "kit/task.h"

#include <QString>

#include <cstdint>

namespace sarn {

// Per conversation, the time (ms since the epoch) up to which the signed-in user has seen emoji
// reactions to their own messages. A conversation without a mark of its own uses the user's
// base mark: when the user first opened a conversation on this device. Marks outlive sign-out.
class ReactionSeen {
public:
    explicit ReactionSeen(Drafts::UserFn uid = {});
    static ReactionSeen &I();

    // The mark of `conversationID`; the current time when the store fails.
    kit::Task<std::int64_t> seenAt(QString conversationID);
    // Raises the mark to `timeMs`; a mark never goes back.
    kit::Task<> markSeen(QString conversationID, std::int64_t timeMs);

    QString _baseKey() const { return "rxseen.base." + uid(); }
    QString _key(const QString &conversationID) const {
        return "rxseen." + uid() + "." + conversationID;
    }

private:
    QString uid() const;

    Drafts::UserFn _userFn;
};

} // namespace sarn
