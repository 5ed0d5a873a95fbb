#include "chatcore_kit/src/models/advanced_message.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"

namespace chatcore {

AdvancedMessage AdvancedMessage::fromJson(const kit::Value &json) {
    json::Reader r(json, "AdvancedMessage");
    AdvancedMessage a;
    a.messageList = r.lenientRecords<Message>("messageList");
    a.isEnd = r.boolean("isEnd");
    a.errCode = r.integer("errCode");
    a.errMsg = r.text("errMsg");
    a.lastMinSeq = r.integer("lastMinSeq");
    return a;
}

kit::Value AdvancedMessage::toJson() const {
    json::Writer w(5);
    w.putRecords("messageList", messageList);
    w.put("isEnd", isEnd);
    w.put("errCode", errCode);
    w.put("errMsg", errMsg);
    w.put("lastMinSeq", lastMinSeq);
    return w.take();
}

} // namespace chatcore
