#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chatcore {

// The hits of a local message search in one conversation.
struct SearchResultItems {
    std::optional<std::string> conversationID;
    // A session type, as in conversations.
    std::optional<std::int64_t> conversationType;
    std::optional<std::string> showName;
    std::optional<std::string> faceURL;
    std::optional<std::int64_t> messageCount;
    // Left out of the JSON when empty.
    std::optional<std::vector<Message>> messageList;

    static SearchResultItems fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

// The result of a local message search. Empty lists are left out of the JSON.
struct SearchResult {
    std::optional<std::int64_t> totalCount;
    std::optional<std::vector<SearchResultItems>> searchResultItems;
    std::optional<std::vector<SearchResultItems>> findResultItems;

    static SearchResult fromJson(const kit::Value &json);
    kit::Value toJson() const;
};

} // namespace chatcore
