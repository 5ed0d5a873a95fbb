#pragma once

#include "chatcore_kit/src/models/message.h"
#include "chatcore_kit/src/models/message_notices.h"

#include <functional>
#include <string>
#include <vector>

namespace chatcore {

// The message events of the IM core. Each slot is optional; an unset slot ignores its event.
struct OnAdvancedMsgListener {
    // Fixes `id` from the current time.
    OnAdvancedMsgListener();

    // Declared for the core's event, which is decoded and then ignored.
    std::function<void(const Message &)> onMsgDeleted;
    std::function<void(const RevokedInfo &)> onNewRecvMessageRevoked;
    std::function<void(const std::vector<ReadReceiptInfo> &)> onRecvC2CReadReceipt;
    std::function<void(const Message &)> onRecvNewMessage;
    std::function<void(const Message &)> onRecvOfflineNewMessage;
    std::function<void(const Message &)> onRecvOnlineOnlyMessage;

    // "id_" and the creation time in microseconds since the epoch; the core keys the listener
    // by it.
    std::string id;

    void newRecvMessageRevoked(const RevokedInfo &info) const {
        if (onNewRecvMessageRevoked) onNewRecvMessageRevoked(info);
    }
    void recvC2CReadReceipt(const std::vector<ReadReceiptInfo> &list) const {
        if (onRecvC2CReadReceipt) onRecvC2CReadReceipt(list);
    }
    void recvNewMessage(const Message &msg) const {
        if (onRecvNewMessage) onRecvNewMessage(msg);
    }
    void recvOfflineNewMessage(const Message &msg) const {
        if (onRecvOfflineNewMessage) onRecvOfflineNewMessage(msg);
    }
    void recvOnlineOnlyMessage(const Message &msg) const {
        if (onRecvOnlineOnlyMessage) onRecvOnlineOnlyMessage(msg);
    }
};

} // namespace chatcore
