/*
 * Shows the cached portals and administrator flag first and then replaces them with the side
 * server's answer. `load` fills both from the preferences when `_loadedFor` names another user,
 * and goes on to `refresh` whether or not the cache could be read. `refresh` takes over whichever
 * of its two replies arrived, writes the current state back to the cache and notifies last.
 */
#include "app/stores/portals.h"

#include "app/services.h"
#include "app/signed_in.h"
#include "app/side_server/translator_api.h"
#include "kit/value.h"
#include "platform/prefs.h"

#include <QStringList>

#include <memory>

namespace sarn {

namespace {

QString signedInUser() { return SignedIn::I().userID.value_or(QString()); }

// `absent` stands in only for a missing key; a key that is present goes through `kit::textOf`,
// whatever the kind of its value.
QString textFormOf(const kit::Value &obj, const char *key, const QString &absent) {
    const auto it = obj.find(key);
    if (it == obj.end()) return absent;
    return QString::fromStdString(kit::textOf(*it));
}

QString signature(const std::vector<Portal> &list) {
    QStringList parts;
    for (const Portal &p : list)
        parts << p.id + p.title + p.url + p.logo;
    return parts.join('|');
}

} // namespace

Portals &Portals::I() {
    return Services::I().get<Portals>([](Portals &s) { s.reset(); });
}

kit::Task<> Portals::load() {
    const QString uid = signedInUser();
    if (uid.isEmpty()) co_return;
    // A further `load` for the same user skips the cache, so stored portals do not replace fetched
    // ones.
    if (uid != _loadedFor) {
        _loadedFor = uid;
        try {
            auto t = platform::Prefs::instance();
            platform::Prefs *prefs = co_await std::move(t);
            // A missing entry reads as an empty list, while malformed JSON throws and leaves the
            // portals as they were.
            const kit::Value list =
                kit::Value::parse(prefs->getString(_key(uid).toStdString()).value_or("[]"));
            if (!list.is_array()) throw kit::FormatError("cached portals are not a list");
            // Collected apart from `portals`, so a bad element halfway through discards the whole
            // cache read instead of showing part of it.
            std::vector<Portal> cached;
            for (const kit::Value &e : list) {
                if (!e.is_object()) throw kit::FormatError("cached portal is not an object");
                // A null logo is no address: it reads as "" like an absent one.
                const auto logo = e.find("logo");
                cached.push_back(
                    {textFormOf(e, "id", "null"), textFormOf(e, "title", "null"),
                     textFormOf(e, "url", "null"),
                     logo == e.end() || logo->is_null() ? QString() : textFormOf(e, "logo", "")});
            }
            const bool admin = prefs->getBool(_adminKey(uid).toStdString()).value_or(false);
            // Opening the store can suspend, and by now `reset` or another user's `load` may have
            // changed `_loadedFor`.
            if (_loadedFor == uid) {
                portals = std::move(cached);
                isAdmin = admin;
                notifyListeners();
            }
        } catch (const std::exception &) {
        }
    }
    auto r = refresh();
    co_await std::move(r);
}

kit::Task<> Portals::refresh() {
    // User and token are taken before the first request, so both requests carry the same token and
    // the replies can be checked against the user they were fetched for.
    const QString uid = signedInUser();
    const QString token = SignedIn::I().imToken;
    auto p = TranslatorApi::portals(token);
    const std::optional<std::vector<PortalEntry>> fetched = co_await std::move(p);
    auto s = TranslatorApi::myStatus(token);
    const std::optional<UserStatus> status = co_await std::move(s);
    // Another user's portals or administrator flag must never be shown or cached as this one's.
    if (uid.isEmpty() || signedInUser() != uid) co_return;

    bool changed = false;
    // Without a reply the portals stay as they are, whereas an empty reply clears them.
    if (fetched) {
        std::vector<Portal> fresh;
        for (const PortalEntry &e : *fetched) {
            const auto get = [&](const char *key) {
                const auto it = e.find(QString::fromLatin1(key));
                return it == e.end() ? QString() : it->second;
            };
            fresh.push_back({get("id"), get("title"), get("url"), get("logo")});
        }
        // The sizes are compared too because an empty list and a list of one portal with four
        // empty fields share the same signature, the empty text. This must run before `fresh` is
        // moved away.
        changed = fresh.size() != portals.size() || signature(fresh) != signature(portals);
        portals = std::move(fresh);
    }
    if (status && status->isAdmin != isAdmin) {
        isAdmin = status->isAdmin;
        changed = true;
    }
    kit::Value list = kit::Value::array();
    for (const Portal &e : portals)
        list.push_back({{"id", e.id.toStdString()},
                        {"title", e.title.toStdString()},
                        {"url", e.url.toStdString()},
                        {"logo", e.logo.toStdString()}});
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        auto w1 = prefs->setString(_key(uid).toStdString(), list.dump());
        co_await std::move(w1);
        auto w2 = prefs->setBool(_adminKey(uid).toStdString(), isAdmin);
        co_await std::move(w2);
    } catch (const std::exception &) {
    }
    if (changed) notifyListeners();
}

void Portals::reset() {
    portals.clear();
    isAdmin = false;
    // With no loaded user, the next `load` reads the cache again, even for the same user.
    _loadedFor.clear();
    notifyListeners();
}

} // namespace sarn
