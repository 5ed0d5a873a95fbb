#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace sarn {

// One place that forwarded messages or shared content go to: a one-to-one conversation
// (`userID` set) or a group (`groupID` set); exactly one of the two is set.
struct FwdTarget {
    std::optional<QString> userID;
    std::optional<QString> groupID;
    std::optional<QString> faceURL;
    QString name;

    // The conversation key that drafts and the desktop shell use: "g:<groupID>" or "u:<userID>".
    QString key() const {
        if (groupID) return QStringLiteral("g:") + *groupID;
        return QStringLiteral("u:") + userID.value_or(QString());
    }
};

// What the forward picker gives back: the targets in the order they were chosen, and whether
// several messages go as one merged-history message.
struct ForwardResult {
    std::vector<FwdTarget> targets;
    bool merge = false;
};

} // namespace sarn
