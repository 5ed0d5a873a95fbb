/*
 * Keeps the signed-in user's announcements in memory, mirrored in the preferences under a key per
 * user. load shows the saved list first and then calls refresh, which fetches the server's list
 * and merges in what was already read here. Reading marks the item locally at once, then saves and
 * reports it in the background; a report that failed is sent again by a later refresh. Since the
 * user can change during any co_await, the coroutines remember the user ID and compare it
 * afterwards.
 */
#include "app/stores/announcements.h"

#include "app/services.h"
#include "app/signed_in.h"
#include "app/side_server/translator_api.h"
#include "platform/prefs.h"

#include <QPointer>

#include <memory>

namespace sarn {

namespace {

// An empty text stands for signed out.
QString signedInUser() { return SignedIn::I().userID.value_or(QString()); }

QString textFormOf(const kit::Value &obj, const char *key) {
    // A missing key gives an empty text here.
    const auto it = obj.find(key);
    if (it == obj.end()) return {};
    return QString::fromStdString(kit::textOf(*it));
}

std::int64_t integerOf(const kit::Value &v, const char *what) {
    if (const auto n = kit::truncatedInt64(v)) return *n;
    throw kit::FormatError(std::string("announcement ") + what + " is not a number");
}

// One bad entry throws and gives up the whole list, so callers never get a partial one.
std::vector<Announcement> parseList(const kit::Value &list) {
    if (!list.is_array()) throw kit::FormatError("announcements are not a list");
    std::vector<Announcement> out;
    for (const kit::Value &a : list)
        out.push_back(Announcement::fromJson(a));
    return out;
}

std::string encode(const std::vector<Announcement> &items) {
    kit::Value list = kit::Value::array();
    for (const Announcement &a : items)
        list.push_back(a.toJson());
    return list.dump();
}

} // namespace

// Reads the server's entries and the saved ones alike. Only "id" is required, as merging and
// reporting go by it.
Announcement Announcement::fromJson(const kit::Value &json) {
    if (!json.is_object()) throw kit::FormatError("announcement is not an object");
    Announcement a;
    const auto id = json.find("id");
    if (id == json.end()) throw kit::FormatError("announcement without id");
    a.id = integerOf(*id, "id");
    a.title = textFormOf(json, "title");
    a.body = textFormOf(json, "body");
    // Only a JSON true counts. The value() test comes first so that json["important"] is reached
    // only when the key exists; on a const object the operator cannot add it.
    a.important =
        json.value("important", kit::Value()).is_boolean() && json["important"].get<bool>();
    // A missing time keeps the default, but one that is present and no number throws.
    if (const auto p = json.find("publishedAt"); p != json.end())
        a.publishedAt = integerOf(*p, "publishedAt");
    a.read = json.value("read", kit::Value()).is_boolean() && json["read"].get<bool>();
    if (const auto b = json.find("blocks"); b != json.end()) {
        if (!b->is_array()) throw kit::FormatError("announcement blocks are not a list");
        for (const kit::Value &block : *b) {
            if (!block.is_object()) throw kit::FormatError("announcement block is not an object");
            // Kept as raw JSON, so toJson can write the block back unchanged.
            a.blocks.push_back(block);
        }
    }
    if (const auto p = json.find("publisher"); p != json.end() && p->is_object()) {
        a.publisherId = textFormOf(*p, "id");
        a.publisherName = textFormOf(*p, "name");
    }
    return a;
}

// Writes the keys that fromJson reads, so a saved list can be loaded again.
kit::Value Announcement::toJson() const {
    kit::Value blockList = kit::Value::array();
    for (const kit::Value &b : blocks)
        blockList.push_back(b);
    return kit::Value{
        {"id", id},
        {"title", title.toStdString()},
        {"body", body.toStdString()},
        {"important", important},
        {"publishedAt", publishedAt},
        {"read", read},
        {"blocks", blockList},
        {"publisher", {{"id", publisherId.toStdString()}, {"name", publisherName.toStdString()}}}};
}

Announcements &Announcements::I() {
    return Services::I().get<Announcements>([](Announcements &s) { s.clear(); });
}

kit::Task<> Announcements::load() {
    const QString uid = signedInUser();
    if (uid.isEmpty()) co_return;
    // The saved list is read only on the first load for a user; later calls go straight to
    // refresh.
    if (uid != _loadedFor) {
        // Set before the first co_await, so a second load that starts meanwhile does not read the
        // preferences again.
        _loadedFor = uid;
        items.clear();
        _reported.clear();
        try {
            auto t = platform::Prefs::instance();
            platform::Prefs *prefs = co_await std::move(t);
            const std::string text = prefs->getString(_key(uid).toStdString()).value_or("[]");
            std::vector<Announcement> cached = parseList(kit::Value::parse(text));
            // The user may have changed, or clear may have run, while the preferences were
            // awaited; the old list is then dropped.
            if (_loadedFor == uid) {
                items = std::move(cached);
                notifyListeners();
            }
        } catch (const std::exception &) {
        }
    }
    // Reached even when the saved list could not be read, as the handler above swallows that.
    auto r = refresh();
    co_await std::move(r);
}

kit::Task<> Announcements::refresh() {
    const QString uid = signedInUser();
    if (uid.isEmpty()) co_return;
    auto t = TranslatorApi::announcements(SignedIn::I().imToken, SignedIn::I().lang);
    const std::optional<kit::Value> reply = co_await std::move(t);
    // A failed request leaves the items on display as they are.
    if (!reply) co_return;
    // The list of a user who is gone must not replace (or be saved as) the current user's.
    if (signedInUser() != uid) co_return;
    // A clear (sign-out and sign-in of the same user) overtook the request: its reply is old.
    if (!_loadedFor.isEmpty() && _loadedFor != uid) co_return;

    // Parsed in full before items is touched, so a malformed reply changes nothing.
    std::vector<Announcement> fresh;
    try {
        const auto list = reply->find("announcements");
        if (list == reply->end()) co_return;
        fresh = parseList(*list);
    } catch (const std::exception &) {
        co_return;
    }
    // Ids the server itself counts as read need no report.
    std::set<std::int64_t> unreadOnServer;
    for (Announcement &a : fresh) {
        // Must come before the merge below. If item 7 is unread on the server but read here, its
        // id is noted first, then it is marked read, and the last loop reports it again.
        if (!a.read) unreadOnServer.insert(a.id);
        for (const Announcement &old : items) {
            if (old.id != a.id) continue;
            if (old.read) a.read = true;
            break;
        }
    }
    items = std::move(fresh);
    notifyListeners();
    startSave(uid);
    for (const Announcement &a : items)
        if (a.read && unreadOnServer.contains(a.id))
            kit::launch(_report(a.id), "announcement read");
}

void Announcements::markRead(const Announcement &announcement) {
    for (Announcement &a : items) {
        if (a.id != announcement.id) continue;
        // Stops a second tap from saving and reporting again.
        if (a.read) return;
        // Takes effect without waiting for the server, and a failed report does not undo it.
        a.read = true;
        notifyListeners();
        startSave(signedInUser());
        kit::launch(_report(a.id), "announcement read");
        return;
    }
}

int Announcements::unread() const {
    int n = 0;
    for (const Announcement &a : items)
        if (!a.read) ++n;
    return n;
}

std::optional<Announcement> Announcements::banner() const {
    // The first match in list order wins; the result is a copy.
    for (const Announcement &a : items)
        if (a.important && !a.read && !_dismissed.contains(a.id)) return a;
    return std::nullopt;
}

void Announcements::dismissBanner(std::int64_t id) {
    // Only hides the banner: the item stays unread, and the dismissal is not saved.
    _dismissed.insert(id);
    notifyListeners();
}

void Announcements::clear() {
    items.clear();
    _loadedFor.clear();
    _dismissed.clear();
    _reported.clear();
    notifyListeners();
}

void Announcements::startSave(const QString &uid) {
    if (uid.isEmpty()) return;
    // The list is encoded now, so later changes to items do not affect this save.
    kit::launch(_save(uid, encode(items)), "announcements save");
}

// Takes its arguments by value, as the launched coroutine outlives the caller. A failed write is
// ignored; the list in memory stays valid.
kit::Task<> Announcements::_save(QString uid, std::string json) {
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        auto w = prefs->setString(_key(uid).toStdString(), std::move(json));
        co_await std::move(w);
    } catch (const std::exception &) {
    }
}

kit::Task<> Announcements::_report(std::int64_t id) {
    // Skips ids whose report is under way or was already accepted.
    if (_reporting.contains(id) || _reported.contains(id)) co_return;
    const QString uid = signedInUser();
    // Entered before the co_await, so a second call for the same id sees it.
    _reporting.insert(id);
    // Nobody awaits a report; the store may be gone (in tests) when the answer comes.
    const QPointer<Announcements> self(this);
    auto t = TranslatorApi::announcementRead(SignedIn::I().imToken, id);
    const bool ok = co_await std::move(t);
    if (!self) co_return;
    // Removed whatever the outcome, so that a failed report can be tried again.
    _reporting.erase(id);
    // An answer that arrives after a change of user must not mark the id as reported for the new
    // one.
    if (ok && signedInUser() == uid) _reported.insert(id);
}

} // namespace sarn
