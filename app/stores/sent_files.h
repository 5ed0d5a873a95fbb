#pragma once

#include "chatcore_kit/src/models/message.h"
#include "kit/task.h"

#include <QString>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sarn {

// The local files this device attached to the messages it sent, per signed-in user, by client
// message id; kept under "sent_files_<uid>". A message's own local path says nothing about this
// device (merged histories carry whatever the forwarder's copies held, and any sender id), so a
// local path is only opened when it is listed here for that message.
class SentFiles {
public:
    static SentFiles &I();

    // Loads the signed-in user's record once per user.
    kit::Task<> load();
    // Records the local paths of `message`, which this device has just created, for the
    // signed-in user, and stores the record.
    kit::Task<> remember(chatcore::Message message);
    // Whether this device created `path` for the message `clientMsgID` of the signed-in user.
    bool created(const std::string &clientMsgID, const std::string &path) const;

    // The record keeps the most recent messages only.
    static constexpr std::size_t kMaxMessages = 500;
    static std::string _key(const QString &uid) { return "sent_files_" + uid.toStdString(); }

private:
    QString _loadedFor;
    // Client message id to the paths created for it, and the ids oldest first.
    std::map<std::string, std::set<std::string>> _paths;
    std::vector<std::string> _order;
};

} // namespace sarn
