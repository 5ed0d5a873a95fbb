/*
 * Builds the messages that the reaction tests feed in. A reaction starts as a text message and is
 * turned into a quote of its target; a withdrawal is the same message with an off entry in its ex,
 * and inGroup readdresses either one from a single receiver to a group.
 */
#pragma once

#include "tests/app/chat/chat_fixture.h"

#include <deque>
#include <string>

namespace chat_test {

// A reaction of `from` with `emoji` to `target`, `at` seconds after the fixture's base time.
inline chatcore::Message reaction(const std::string &id, const std::string &from,
                                  const std::string &emoji, const chatcore::Message &target,
                                  std::int64_t at, const std::string &ex = R"({"k":"react"})") {
    chatcore::Message m = text(id, from, "", at);
    m.textElem.reset();
    m.contentType = 114;
    // Only u1 and u2 are given a name here, so a test that shows another sender's name sets it
    // afterwards.
    m.senderNickname = from == "u1" ? "Ann" : from == "u2" ? "Bob" : "";
    m.ex = ex;
    chatcore::QuoteElem quote;
    quote.text = emoji;
    quote.quoteMessage = target;
    m.quoteElem = quote;
    return m;
}

// Emoji and target must match those of the reaction being taken back.
inline chatcore::Message withdrawal(const std::string &id, const std::string &from,
                                    const std::string &emoji, const chatcore::Message &target,
                                    std::int64_t at) {
    return reaction(id, from, emoji, target, at, R"({"k":"react","off":1})");
}

inline chatcore::Message inGroup(chatcore::Message m, const std::string &group = "g1") {
    m.groupID = group;
    m.recvID.reset();
    m.sessionType = 3;
    return m;
}

// Newest first, from a list written oldest first.
inline std::deque<chatcore::Message> newestFirst(std::vector<chatcore::Message> oldestFirst) {
    return {oldestFirst.rbegin(), oldestFirst.rend()};
}

} // namespace chat_test
