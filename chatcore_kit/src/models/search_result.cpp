#include "chatcore_kit/src/models/search_result.h"

#include "chatcore_kit/src/models/json_read.h"
#include "chatcore_kit/src/models/json_write.h"

namespace chatcore {

SearchResultItems SearchResultItems::fromJson(const kit::Value &json) {
    json::Reader r(json, "SearchResultItems");
    SearchResultItems s;
    s.conversationID = r.text("conversationID");
    s.conversationType = r.integer("conversationType");
    s.showName = r.text("showName");
    s.faceURL = r.text("faceURL");
    s.messageCount = r.integer("messageCount");
    s.messageList = r.lenientRecords<Message>("messageList");
    return s;
}

kit::Value SearchResultItems::toJson() const {
    json::Writer w(6);
    w.put("conversationID", conversationID);
    w.put("conversationType", conversationType);
    w.put("showName", showName);
    w.put("faceURL", faceURL);
    w.put("messageCount", messageCount);
    w.putRecordsIfSet("messageList", messageList);
    return w.take();
}

SearchResult SearchResult::fromJson(const kit::Value &json) {
    json::Reader r(json, "SearchResult");
    SearchResult s;
    s.totalCount = r.integer("totalCount");
    s.searchResultItems = r.records<SearchResultItems>("searchResultItems");
    s.findResultItems = r.records<SearchResultItems>("findResultItems");
    return s;
}

kit::Value SearchResult::toJson() const {
    json::Writer w(3);
    w.put("totalCount", totalCount);
    w.putRecordsIfSet("searchResultItems", searchResultItems);
    w.putRecordsIfSet("findResultItems", findResultItems);
    return w.take();
}

} // namespace chatcore
