#include "chatcore_kit/src/models/input_status_changed_data.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"

namespace chatcore {

InputStatusChangedData InputStatusChangedData::fromJson(const kit::Value &json) {
    json::Reader r(json, "InputStatusChangedData");
    InputStatusChangedData d;
    d.userID = r.requiredText("userID");
    d.conversationID = r.requiredText("conversationID");
    if (auto ids = r.integers("platformIDs")) d.platformIDs = std::move(*ids);
    return d;
}

kit::Value InputStatusChangedData::toJson() const {
    json::Writer w(3);
    w.put("userID", userID);
    w.put("conversationID", conversationID);
    w.put("platformIDs", platformIDs);
    return w.take();
}

} // namespace chatcore
