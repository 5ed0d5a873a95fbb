/*
 * Converts local search results, a tree of result, conversations and messages, using one key table
 * per level. Messages at the bottom go through `Message`'s own conversions.
 */
#include "chatcore_kit/src/models/search_result.h"

#include "chatcore_kit/src/models/json_fields.h"

namespace chatcore {

namespace {

using json::field;

// Each hit in `messageList` starts as an outermost message at depth 1, since these records do not
// count towards `Message::maxNesting`.
constexpr json::Field<SearchResultItems> kSearchResultItems[] = {
    field<&SearchResultItems::conversationID>("conversationID"),
    field<&SearchResultItems::conversationType>("conversationType"),
    field<&SearchResultItems::showName>("showName"),
    field<&SearchResultItems::faceURL>("faceURL"),
    field<&SearchResultItems::messageCount>("messageCount"),
    field<&SearchResultItems::messageList, json::lenient | json::omitEmpty>("messageList"),
};

constexpr json::Field<SearchResult> kSearchResult[] = {
    field<&SearchResult::totalCount>("totalCount"),
    field<&SearchResult::searchResultItems, json::omitEmpty>("searchResultItems"),
    field<&SearchResult::findResultItems, json::omitEmpty>("findResultItems"),
};

} // namespace

CHATCORE_JSON_RECORD(SearchResultItems, kSearchResultItems)
CHATCORE_JSON_RECORD(SearchResult, kSearchResult)

} // namespace chatcore
