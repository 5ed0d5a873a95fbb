/*
 * Keeps, for the signed-in user, which local file paths belong to which client message id, and
 * answers lookups from memory. load() fills the map from the preference store, remember() adds a
 * message's paths, trims the record and writes it back whole, and created() only reads. They share
 * _loadedFor, which names the user whose data is in memory; until it equals the signed-in user,
 * created() answers false for any path.
 */
#include "app/stores/sent_files.h"

#include "app/services.h"
#include "app/signed_in.h"
#include "kit/json_read.h"
#include "platform/prefs.h"

#include <algorithm>
#include <memory>

namespace sarn {

namespace {

QString signedInUser() { return SignedIn::I().userID.value_or(QString()); }

// Every local path a message of this device can carry.
std::vector<std::string> localPathsOf(const chatcore::Message &m) {
    std::vector<std::string> out;
    auto add = [&out](const std::optional<std::string> &p) {
        if (p && !p->empty()) out.push_back(*p);
    };
    if (m.pictureElem) add(m.pictureElem->sourcePath);
    if (m.soundElem) add(m.soundElem->soundPath);
    if (m.videoElem) {
        add(m.videoElem->videoPath);
        add(m.videoElem->snapshotPath);
    }
    if (m.fileElem) add(m.fileElem->filePath);
    return out;
}

} // namespace

SentFiles &SentFiles::I() { return Services::I().get<SentFiles>(); }

kit::Task<> SentFiles::load() {
    const QString uid = signedInUser();
    if (uid.isEmpty() || uid == _loadedFor) co_return;
    std::optional<std::string> text;
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        text = prefs->getString(_key(uid));
    } catch (const std::exception &) {
        // Unreadable: nothing counts as created here, so nothing local is trusted.
    }
    // The signed-in user may have changed during the await. The text then belongs to another
    // user's key, so the memory is left as it was.
    if (signedInUser() != uid) co_return;
    _loadedFor = uid;
    _paths.clear();
    _order.clear();
    const kit::Value v = text ? kit::readJson(*text) : kit::Value();
    if (!v.is_object()) co_return;
    for (const auto &[id, paths] : v.items()) {
        if (!paths.is_array()) continue;
        auto &set = _paths[id];
        for (const auto &p : paths)
            if (p.is_string()) set.insert(p.get<std::string>());
        _order.push_back(id);
    }
}

// The message is taken by value so that it lives in the coroutine frame: `id` below is a reference
// into it and is used after load() has suspended.
kit::Task<> SentFiles::remember(chatcore::Message message) {
    const QString uid = signedInUser();
    const std::vector<std::string> paths = localPathsOf(message);
    if (uid.isEmpty() || !message.clientMsgID || message.clientMsgID->empty() || paths.empty())
        co_return;
    if (_loadedFor != uid) {
        auto t = load();
        co_await std::move(t);
        if (signedInUser() != uid) co_return;
        _loadedFor = uid;
    }
    const std::string &id = *message.clientMsgID;
    // An id already listed keeps its place in the order, and its new paths join the set it has.
    if (!_paths.contains(id)) _order.push_back(id);
    _paths[id].insert(paths.begin(), paths.end());
    // With 500 ids held, a new one makes 501 and the front id goes. It must leave both containers,
    // since the write below looks up each id of _order in _paths.
    while (_order.size() > kMaxMessages) {
        _paths.erase(_order.front());
        _order.erase(_order.begin());
    }
    // The JSON is built in full before the next await, so what gets written under this user's key
    // cannot pick up another user's paths.
    kit::Value v = kit::Value::object();
    for (const std::string &key : _order) {
        kit::Value list = kit::Value::array();
        for (const std::string &p : _paths[key])
            list.push_back(p);
        v[key] = std::move(list);
    }
    auto t = platform::Prefs::instance();
    platform::Prefs *prefs = co_await std::move(t);
    auto write = prefs->setString(_key(uid), v.dump());
    co_await std::move(write);
}

bool SentFiles::created(const std::string &clientMsgID, const std::string &path) const {
    if (_loadedFor.isEmpty() || _loadedFor != signedInUser()) return false;
    const auto it = _paths.find(clientMsgID);
    return it != _paths.end() && it->second.contains(path);
}

} // namespace sarn
