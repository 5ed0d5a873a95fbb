#pragma once

#include "kit/task.h"

#include <QString>

#include <set>

namespace sarn {

// Features switched off on this device through the preference "remoteflags.off" (a text list
// the app only reads). The features asked about are "drafts", "reactionFold" and "stickers";
// every one is on unless listed.
class RemoteFlags {
public:
    static constexpr const char *kKey = "remoteflags.off";

    static RemoteFlags &I();

    // Reads the list once at start, keeping only known feature names. A failing store leaves
    // every feature on.
    kit::Task<> load();
    bool on(const QString &name) const { return !_off.contains(name); }

private:
    std::set<QString> _off;
};

} // namespace sarn
