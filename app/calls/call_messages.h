#pragma once

// The call signals and call records that travel as IM custom messages: each one a compact JSON
// object whose first key "t" tags its kind.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarn {

// A one-to-one call signal. Only "invite" tells the media and the caller's name; every other
// signal carries "audio" and the empty name.
struct CallSignal {
    static constexpr char kTag[] = "sarn_call";

    // "invite", "accept", "reject", "busy", "cancel" or "end"; others parse and are left to the
    // reader.
    std::string op;
    // A random version 4 UUID made by the caller.
    std::string id;
    std::string media = "audio";
    std::string name;

    std::string toData() const;
    // None for anything that is no such signal; never fails.
    static std::optional<CallSignal> tryParse(const std::string &data);
};

// The history record of a one-to-one call, written by the caller.
struct CallRecord {
    static constexpr char kTag[] = "sarn_callrec";

    std::string media = "audio";
    // "ok", "rejected", "busy", "noanswer", "cancelled" or "failed".
    std::string result = "failed";
    // Talk time, whole seconds.
    std::int64_t dur = 0;

    std::string toData() const;
    static std::optional<CallRecord> tryParse(const std::string &data);
};

// A group call signal; "end" carries "audio", empty names and no invitees.
struct GroupCallSignal {
    static constexpr char kTag[] = "sarn_gcall";

    // "start" or "end".
    std::string op;
    // The group call id that the side server gave.
    std::string id;
    std::string group;
    std::string media = "audio";
    // The starter's nickname.
    std::string name;
    // The group's name.
    std::string gname;
    // User ids of the invited members.
    std::vector<std::string> inv;

    std::string toData() const;
    static std::optional<GroupCallSignal> tryParse(const std::string &data);
};

// The history record of a group call: "start" by the starter, "end" by the last one to leave.
struct GroupCallRecord {
    static constexpr char kTag[] = "sarn_gcallrec";

    // "start" or "end"; readers show an unknown kind as an end record.
    std::string kind = "end";
    std::string media = "audio";
    // "start": the starter's nickname; "end": empty.
    std::string name;
    // "end": seconds from the writer's connection to its leaving; "start": 0.
    std::int64_t dur = 0;
    // "end": the most participants the writer saw at once, itself included; "start": 0.
    std::int64_t n = 0;

    std::string toData() const;
    static std::optional<GroupCallRecord> tryParse(const std::string &data);
};

// The one-to-one call screen picks its status text by this order.
enum class CallPhase { idle, outgoing, incoming, connecting, connected };
enum class GroupPhase { idle, incoming, connecting, connected };

// "CallPhase.idle" and so on, for diagnostic lines.
std::string toString(CallPhase phase);
std::string toString(GroupPhase phase);

// "mm:ss" below an hour, "h:mm:ss" from an hour on.
std::string fmtCallDuration(std::int64_t seconds);

} // namespace sarn
