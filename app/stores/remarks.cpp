/*
 * Keeps the names to show in `_remarks` and the edits the server has not accepted in `_pending`,
 * and lays the second over the server's copy when synchronising. `load` reads both maps from the
 * preferences and calls `sync`; `set` changes both, saves them and sends its one edit. After a
 * server call, `sync` and `set` compare the signed-in user and `_loadedFor` with the user they
 * began for, and stop when either differs.
 */
#include "app/stores/remarks.h"

#include "app/services.h"
#include "app/signed_in.h"
#include "app/side_server/translator_api.h"
#include "kit/value.h"
#include "platform/prefs.h"

#include <memory>

namespace sarn {

namespace {

QString signedInUser() { return SignedIn::I().userID.value_or(QString()); }

// A JSON object of texts; anything that is not one gives an empty map.
std::map<QString, QString> decodeMap(const std::optional<std::string> &text) {
    std::map<QString, QString> out;
    if (!text) return out;
    const kit::Value v = kit::Value::parse(*text, nullptr, false);
    if (v.is_discarded() || !v.is_object()) return out;
    for (const auto &[k, value] : v.items())
        out[QString::fromStdString(k)] = QString::fromStdString(kit::textOf(value));
    return out;
}

std::string encodeMap(const std::map<QString, QString> &m) {
    kit::Value v = kit::Value::object();
    for (const auto &[k, value] : m)
        v[k.toStdString()] = value.toStdString();
    return v.dump();
}

// The stored text under `key`; a value of another kind counts as absent.
std::optional<std::string> readText(platform::Prefs *prefs, const QString &key) {
    // Caught here rather than in `load`, whose handler would empty both maps because of one value
    // of the wrong kind.
    try {
        return prefs->getString(key.toStdString());
    } catch (const kit::FormatError &) {
        return std::nullopt;
    }
}

} // namespace

Remarks &Remarks::I() {
    return Services::I().get<Remarks>([](Remarks &s) { s.reset(); });
}

kit::Task<> Remarks::load() {
    const QString uid = signedInUser();
    if (uid.isEmpty() || uid == _loadedFor) co_return;
    // Set before the store is awaited, so a second `load` during the read returns at once instead
    // of synchronising twice.
    _loadedFor = uid;
    bool mergeLocal = false;
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        _remarks = decodeMap(readText(prefs, _key(uid)));
        _pending = decodeMap(readText(prefs, _pendKey(uid)));
        std::optional<bool> synced;
        try {
            synced = prefs->getBool(_syncedKey(uid).toStdString());
        } catch (const kit::FormatError &) {
        }
        // An absent or false flag, or one of another kind, leads to a merge.
        mergeLocal = !(synced && *synced);
    } catch (const std::exception &) {
        _remarks.clear();
        _pending.clear();
        mergeLocal = false;
    }
    // Another user signed in while the store was opening: that sign-in loads its own remarks.
    if (signedInUser() != uid || _loadedFor != uid) co_return;
    notifyListeners();
    auto s = sync(mergeLocal);
    co_await std::move(s);
}

kit::Task<> Remarks::sync(bool mergeLocal) {
    const QString uid = signedInUser();
    if (uid.isEmpty()) co_return;
    const QString token = SignedIn::I().imToken;
    auto g = TranslatorApi::remarksGet(token);
    const std::optional<std::map<QString, QString>> server = co_await std::move(g);
    if (!server) co_return;
    // A reply for a user who is no longer signed in, or whose remarks are not the loaded ones,
    // must not land in (or be saved under the keys of) whoever is signed in now.
    if (signedInUser() != uid || _loadedFor != uid) co_return;

    // Take the server's {a: "A", b: "B"}, the local {a: "X", c: "C"} and the pending {b: ""}. The
    // merge adds only c to the pending edits, and the remarks become {a: "A", c: "C"}: the server
    // wins for a, and the pending removal wins for b.
    if (mergeLocal) {
        for (const auto &[id, text] : _remarks)
            if (!server->contains(id) && !_pending.contains(id)) _pending[id] = text;
    }
    _remarks = *server;
    for (const auto &[id, text] : _pending) {
        if (text.isEmpty())
            _remarks.erase(id);
        else
            _remarks[id] = text;
    }
    // A refused upload leaves the edits pending, so the next `sync` sends them again.
    if (!_pending.empty()) {
        auto p = TranslatorApi::remarksPut(token, _pending);
        const bool accepted = co_await std::move(p);
        if (signedInUser() != uid || _loadedFor != uid) co_return;
        if (accepted) _pending.clear();
    }
    // The flag is stored only once nothing is pending, so a refused merge does not count as done.
    if (_pending.empty()) {
        try {
            auto t = platform::Prefs::instance();
            platform::Prefs *prefs = co_await std::move(t);
            auto w = prefs->setBool(_syncedKey(uid).toStdString(), true);
            co_await std::move(w);
        } catch (const std::exception &) {
        }
    }
    auto sv = _save(uid);
    co_await std::move(sv);
    notifyListeners();
}

kit::Task<> Remarks::set(QString userID, QString text) {
    const QString uid = signedInUser();
    const QString token = SignedIn::I().imToken;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        _remarks.erase(userID);
    else
        _remarks[userID] = trimmed;
    // A removal is recorded as an empty text, because erasing the remark from `_remarks` alone
    // would let the next `sync` bring the server's copy back.
    _pending[userID] = trimmed;
    notifyListeners();
    // Saved before the request, so that an edit the server does not accept is still pending after
    // a restart.
    auto s = _save(uid);
    co_await std::move(s);

    auto p = TranslatorApi::remarksPut(token, {{userID, trimmed}});
    const bool accepted = co_await std::move(p);
    if (!accepted) co_return;
    if (signedInUser() != uid || _loadedFor != uid) co_return;
    // A newer edit of the same remark made meanwhile is still to be sent.
    const auto it = _pending.find(userID);
    // If "Ann" was sent and "Anna" was set meanwhile, the entry holds "Anna" and stays. The entry
    // can also be gone already, when a `sync` had it accepted first.
    if (it == _pending.end() || it->second != trimmed) co_return;
    _pending.erase(it);
    auto s2 = _save(uid);
    co_await std::move(s2);
}

kit::Task<> Remarks::_save(QString uid) {
    // Both maps are encoded before the store is awaited, so the two stored texts come from the
    // same moment.
    const std::string remarks = encodeMap(_remarks);
    const std::string pending = encodeMap(_pending);
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        auto w1 = prefs->setString(_key(uid).toStdString(), remarks);
        co_await std::move(w1);
        auto w2 = prefs->setString(_pendKey(uid).toStdString(), pending);
        co_await std::move(w2);
    } catch (const std::exception &) {
    }
}

std::optional<QString> Remarks::of(const QString &userID) const {
    if (userID.isEmpty()) return std::nullopt;
    const auto it = _remarks.find(userID);
    if (it == _remarks.end()) return std::nullopt;
    return it->second;
}

QString Remarks::name(const QString &userID, const QString &fallback) const {
    return of(userID).value_or(fallback);
}

void Remarks::reset() {
    _remarks.clear();
    _pending.clear();
    // Besides letting the next `load` read the store again, this makes a `sync` or `set` still
    // waiting for the server drop its result.
    _loadedFor.clear();
}

} // namespace sarn
