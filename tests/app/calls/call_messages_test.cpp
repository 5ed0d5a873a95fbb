/*
 * Checks the JSON bodies that carry call signals and call records, for one-to-one and group calls,
 * together with the phase names and the duration text. Written bodies are compared character by
 * character. Parsed ones are flattened by the describe overloads into one line with "|" between
 * the fields, so that each parse rule becomes a row of input and expected line. A refused body
 * reads "none", which no accepted one can produce, because theirs contain at least one "|".
 */
#include "app/calls/call_messages.h"

#include <gtest/gtest.h>

#include <string>

using sarn::CallPhase;
using sarn::CallRecord;
using sarn::CallSignal;
using sarn::GroupCallRecord;
using sarn::GroupCallSignal;
using sarn::GroupPhase;

namespace {

std::string describe(const std::optional<CallSignal> &s) {
    return s ? s->op + "|" + s->id + "|" + s->media + "|" + s->name : "none";
}
std::string describe(const std::optional<CallRecord> &r) {
    return r ? r->media + "|" + r->result + "|" + std::to_string(r->dur) : "none";
}
// Each invitee gets its own brackets, so an empty list gives nothing after the last "|", while a
// list holding one empty string gives "[]".
std::string describe(const std::optional<GroupCallSignal> &s) {
    if (!s) return "none";
    std::string inv;
    for (const auto &u : s->inv)
        inv += "[" + u + "]";
    return s->op + "|" + s->id + "|" + s->group + "|" + s->media + "|" + s->name + "|" + s->gname +
           "|" + inv;
}
std::string describe(const std::optional<GroupCallRecord> &r) {
    return r ? r->kind + "|" + r->media + "|" + r->name + "|" + std::to_string(r->dur) + "|" +
                   std::to_string(r->n)
             : "none";
}

// One row of a parse table: the raw body and the line describe must give for it, "none" where
// tryParse has to refuse.
struct ParseCase {
    const char *data;
    const char *expected;
};

} // namespace

TEST(CallBodies, WriteCompactJsonInTheirKeyOrder) {
    // The comparison is on the exact text, so a changed key order or an added space fails even
    // though the JSON would mean the same.
    EXPECT_EQ((CallSignal{"invite", "9b2c", "video", "Ann"}).toData(),
              R"({"t":"sarn_call","op":"invite","id":"9b2c","media":"video","name":"Ann"})");
    // Members left out of the braces take their defaults, and these are still written: media as
    // "audio" and name as an empty string.
    EXPECT_EQ((CallSignal{"end", "9b2c"}).toData(),
              R"({"t":"sarn_call","op":"end","id":"9b2c","media":"audio","name":""})");
    EXPECT_EQ((CallRecord{"video", "ok", 65}).toData(),
              R"({"t":"sarn_callrec","media":"video","result":"ok","dur":65})");
    EXPECT_EQ(
        (GroupCallSignal{"start", "c1", "g1", "video", "安", "家族", {"u1", "u2"}}).toData(),
        R"({"t":"sarn_gcall","op":"start","id":"c1","group":"g1","media":"video","name":"安","gname":"家族","inv":["u1","u2"]})");
    EXPECT_EQ(
        (GroupCallSignal{"end", "c1", "g1"}).toData(),
        R"({"t":"sarn_gcall","op":"end","id":"c1","group":"g1","media":"audio","name":"","gname":"","inv":[]})");
    EXPECT_EQ((GroupCallRecord{"end", "audio", "", 3725, 4}).toData(),
              R"({"t":"sarn_gcallrec","kind":"end","media":"audio","name":"","dur":3725,"n":4})");
    EXPECT_EQ((CallSignal{"invite", "i", "audio", "a\"b\\"}).toData(),
              R"({"t":"sarn_call","op":"invite","id":"i","media":"audio","name":"a\"b\\"})");
}

TEST(CallBodies, EveryBodyReadsBackWhatItWrote) {
    CallSignal s{"invite", "id-1", "video", "Zoë"};
    // A plain signal converts to the optional that describe takes, so both sides pass through the
    // same flattening and a field lost on the way shows up as a difference.
    EXPECT_EQ(describe(CallSignal::tryParse(s.toData())), describe(s));
    CallRecord r{"audio", "noanswer", 0};
    EXPECT_EQ(describe(CallRecord::tryParse(r.toData())), describe(r));
    GroupCallSignal g{"start", "c", "g", "audio", "N", "G", {"a", "b"}};
    EXPECT_EQ(describe(GroupCallSignal::tryParse(g.toData())), describe(g));
    GroupCallRecord gr{"start", "video", "N", 0, 0};
    EXPECT_EQ(describe(GroupCallRecord::tryParse(gr.toData())), describe(gr));
}

TEST(CallBodies, CallSignalParseRules) {
    // op and id must be strings, while media and name are lenient: absent or null gives "audio"
    // and the empty string, and other values keep their JSON text, so 7 becomes "7". An unknown op
    // such as "dance" is passed on, which leaves the caller to deal with it. A wrong, missing or
    // non-string t refuses the body, and so does broken JSON.
    const ParseCase cases[] = {
        {R"({"t":"sarn_call","op":"accept","id":"x"})", "accept|x|audio|"},
        {R"({"t":"sarn_call","op":"invite","id":"x","media":null,"name":null})", "invite|x|audio|"},
        {R"({"t":"sarn_call","op":"invite","id":"x","media":7,"name":true})", "invite|x|7|true"},
        {R"({"t":"sarn_call","op":"dance","id":"x"})", "dance|x|audio|"},
        {R"({"id":"x","op":"end","t":"sarn_call"})", "end|x|audio|"},
        {R"({"t":"sarn_call","op":"invite","id":5})", "none"},
        {R"({"t":"sarn_call","op":"invite"})", "none"},
        {R"({"t":"sarn_call","op":null,"id":"x"})", "none"},
        {R"({"t":"sarn_callrec","op":"invite","id":"x"})", "none"},
        {R"({"t":["sarn_call"],"op":"invite","id":"x"})", "none"},
        {R"({"op":"invite","id":"x"})", "none"},
        {R"([{"t":"sarn_call"}])", "none"},
        {"", "none"},
        {R"({"t":"sarn_call","op":"invite","id":"x")", "none"},
        {"\"sarn_call\"", "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(describe(CallSignal::tryParse(c.data)), c.expected);
    }
}

TEST(CallBodies, CallRecordParseRules) {
    // Only t is required; the rest falls back to "audio", "failed" and 0. Fractions of dur are cut
    // toward zero, so 65.7 gives 65 and -12.9 gives -12, where rounding down would give -13. A dur
    // that is present, not null and not a number refuses the whole record instead of falling back
    // to 0. The largest value accepted here is 9223372036854775807, the top of a signed 64-bit
    // integer.
    const ParseCase cases[] = {
        {R"({"t":"sarn_callrec","media":"video","result":"ok","dur":65})", "video|ok|65"},
        {R"({"t":"sarn_callrec"})", "audio|failed|0"},
        {R"({"t":"sarn_callrec","dur":65.7})", "audio|failed|65"},
        {R"({"t":"sarn_callrec","dur":-12.9})", "audio|failed|-12"},
        {R"({"t":"sarn_callrec","dur":null,"result":null})", "audio|failed|0"},
        {R"({"t":"sarn_callrec","media":1,"result":"weird"})", "1|weird|0"},
        {R"({"t":"sarn_callrec","dur":"65"})", "none"},
        {R"({"t":"sarn_callrec","dur":true})", "none"},
        {R"({"t":"sarn_callrec","dur":[1]})", "none"},
        {R"({"t":"sarn_callrec","dur":{}})", "none"},
        // Beyond the 64-bit range no whole number of seconds exists.
        {R"({"t":"sarn_callrec","dur":1e30})", "none"},
        {R"({"t":"sarn_callrec","dur":18446744073709551615})", "none"},
        {R"({"t":"sarn_callrec","dur":9223372036854775807})", "audio|failed|9223372036854775807"},
        {R"({"t":"sarn_call","dur":1})", "none"},
        {"[]", "none"},
        {"{", "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(describe(CallRecord::tryParse(c.data)), c.expected);
    }
}

TEST(CallBodies, GroupCallSignalParseRules) {
    // op, id and group must all be strings. inv may be absent or null, both meaning nobody, but a
    // string or an object in its place refuses the signal. Elements of the array are not refused
    // for their type: 1, null and {"a":1} turn into their JSON text, so a reader of inv can meet
    // entries that are no user ids.
    const ParseCase cases[] = {
        {R"({"t":"sarn_gcall","op":"start","id":"c","group":"g","media":"video","name":"N","gname":"G","inv":["a"]})",
         "start|c|g|video|N|G|[a]"},
        {R"({"t":"sarn_gcall","op":"end","id":"c","group":"g"})", "end|c|g|audio|||"},
        {R"({"t":"sarn_gcall","op":"start","id":"c","group":"g","inv":[1,"u2",null,{"a":1}]})",
         R"(start|c|g|audio|||[1][u2][null][{"a":1}])"},
        {R"({"t":"sarn_gcall","op":"start","id":"c","group":"g","inv":null,"gname":5})",
         "start|c|g|audio||5|"},
        {R"({"t":"sarn_gcall","op":"start","id":"c","group":"g","inv":"u2"})", "none"},
        {R"({"t":"sarn_gcall","op":"start","id":"c","group":"g","inv":{"0":"u"}})", "none"},
        {R"({"t":"sarn_gcall","op":"start","id":"c"})", "none"},
        {R"({"t":"sarn_gcall","op":"start","id":"c","group":1})", "none"},
        {R"({"t":"sarn_gcall","id":"c","group":"g"})", "none"},
        {R"({"t":"sarn_gcallrec","op":"start","id":"c","group":"g"})", "none"},
        {"null", "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(describe(GroupCallSignal::tryParse(c.data)), c.expected);
    }
}

TEST(CallBodies, GroupCallRecordParseRules) {
    // With nothing but t the record reads as kind "end", media "audio", no name and two zeros.
    // Both numbers are cut the same way, 61.9 to 61 and 3.2 to 3, and a string or an array in
    // their place refuses the record. An unknown kind such as "later" is kept.
    const ParseCase cases[] = {
        {R"({"t":"sarn_gcallrec"})", "end|audio||0|0"},
        {R"({"t":"sarn_gcallrec","kind":"start","media":"video","name":"N","dur":0,"n":0})",
         "start|video|N|0|0"},
        {R"({"t":"sarn_gcallrec","kind":"later","dur":61.9,"n":3.2})", "later|audio||61|3"},
        {R"({"t":"sarn_gcallrec","kind":null,"name":false})", "end|audio|false|0|0"},
        {R"({"t":"sarn_gcallrec","n":"3"})", "none"},
        {R"({"t":"sarn_gcallrec","dur":[]})", "none"},
        {R"({"t":"sarn_gcall"})", "none"},
        {"", "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(describe(GroupCallRecord::tryParse(c.data)), c.expected);
    }
}

TEST(CallBodies, DeeplyNestedInputIsRejectedWithoutExhaustingTheStack) {
    // A peer controls these texts; a value nested this deep would otherwise be written out
    // recursively as its text form.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(describe(CallSignal::tryParse(R"({"t":"sarn_call","op":"invite","id":"x","name":)" +
                                            deep + "}")),
              "none");
    EXPECT_EQ(describe(GroupCallSignal::tryParse(
                  R"({"t":"sarn_gcall","op":"start","id":"c","group":"g","inv":[)" + deep + "]}")),
              "none");
    // Shallow nesting is an ordinary value and keeps its text form.
    EXPECT_EQ(
        describe(CallSignal::tryParse(R"({"t":"sarn_call","op":"invite","id":"x","name":[[1]]})")),
        "invite|x|audio|[[1]]");
}

TEST(CallBodies, PhasesHaveTheirOrderAndTextForms) {
    // These compare the enumerators' underlying values, so moving a phase in the enum breaks this
    // test.
    EXPECT_LT(CallPhase::idle, CallPhase::outgoing);
    EXPECT_LT(CallPhase::outgoing, CallPhase::incoming);
    EXPECT_LT(CallPhase::incoming, CallPhase::connecting);
    EXPECT_LT(CallPhase::connecting, CallPhase::connected);
    EXPECT_EQ(sarn::toString(CallPhase::outgoing), "CallPhase.outgoing");
    EXPECT_EQ(sarn::toString(CallPhase::connected), "CallPhase.connected");
    EXPECT_EQ(sarn::toString(GroupPhase::idle), "GroupPhase.idle");
    EXPECT_EQ(sarn::toString(GroupPhase::incoming), "GroupPhase.incoming");
}

TEST(CallBodies, DurationsFormatAsMinutesOrHours) {
    // Hours appear only from 3600 on and are not padded, while minutes and seconds have two
    // digits: 3661 is 1 hour, 1 minute and 1 second, hence "1:01:01". For -1 the remainder within
    // the hour is 3599, which reads "59:59".
    const struct {
        std::int64_t seconds;
        const char *text;
    } cases[] = {
        {0, "00:00"},
        {59, "00:59"},
        {60, "01:00"},
        {65, "01:05"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3661, "1:01:01"},
        {36000, "10:00:00"},
        {86399, "23:59:59"},
        {360000, "100:00:00"},
        // Remainders stay non-negative; below zero hours the short form is kept.
        {-1, "59:59"},
        {-3600, "00:00"},
    };
    for (const auto &c : cases) {
        // Names the failing input, since the loop gives every row the same source position.
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(sarn::fmtCallDuration(c.seconds), c.text);
    }
}
