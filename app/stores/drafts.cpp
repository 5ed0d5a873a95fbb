/*
 * Keeps the unsent texts of one user in memory and writes them to the preferences as a single JSON
 * object after a pause in editing. `ensureLoaded` has to run first, since `set` ignores edits
 * while no user is loaded. `set` marks the list dirty and starts the timer, which launches
 * `flush`, and that hands the serialised list to `write`. A user switch passes through `flush` as
 * well, so the old user's edits are handed over before the list is replaced.
 */
#include "app/stores/drafts.h"

#include "app/services.h"
#include "app/signed_in.h"
#include "app/translation/remote_flags.h"
#include "kit/value.h"
#include "platform/prefs.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>

#include <memory>

namespace sarn {

Drafts::Drafts(UserFn uid) : _userFn(std::move(uid)) {}

Drafts &Drafts::I() { return Services::I().get<Drafts>(); }

std::optional<QString> Drafts::_uid() const {
    if (_userFn) return _userFn();
    return SignedIn::I().userID;
}

kit::Task<> Drafts::ensureLoaded() {
    const std::optional<QString> uid = _uid();
    if (!uid || uid->isEmpty() || uid == _loadedFor) co_return;
    // This has to come before `_loadedFor` changes, because `flush` builds its key from that field
    // and would otherwise store the old user's drafts under the new user's key.
    auto f = flush();
    co_await std::move(f);
    // `flush` returns at once when nothing is dirty, yet a write that the timer started earlier
    // can still be running.
    if (_writing && !_writing->isCompleted()) {
        kit::SharedFuture<> running = *_writing;
        co_await running;
    }
    // Set before the store is read, so that `set` accepts edits in the meantime.
    _loadedFor = uid;
    _drafts.clear();
    _dirty = false;
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        const std::optional<std::string> stored = prefs->getString("drafts." + uid->toStdString());
        std::vector<std::pair<QString, QString>> loaded;
        if (stored) loaded = readStored(*stored);
        // Edits made while the store was read are newer than what it held.
        if (_loadedFor == uid && !_dirty) _drafts = std::move(loaded);
    } catch (const std::exception &) {
    }
    notifyListeners();
}

std::optional<QString> Drafts::text(const QString &key) const {
    if (!RemoteFlags::I().on(QStringLiteral("drafts"))) return std::nullopt;
    for (const auto &[k, t] : _drafts)
        if (k == key) return t;
    return std::nullopt;
}

void Drafts::set(const QString &key, QString text) {
    if (!_loadedFor || !RemoteFlags::I().on(QStringLiteral("drafts"))) return;
    if (text.size() > kMaxLength) {
        // Never keep half of a surrogate pair: it would not survive the UTF-8 store.
        qsizetype cut = kMaxLength;
        // With the limit of 5000, a high surrogate at index 4999 moves the cut to 4999, so the
        // whole pair is dropped.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text.truncate(cut);
    }
    const bool blank = text.trimmed().isEmpty();
    auto it =
        std::find_if(_drafts.begin(), _drafts.end(), [&](const auto &e) { return e.first == key; });
    if (it == _drafts.end() && blank) return;
    if (it != _drafts.end() && it->second == text) return;
    // Erasing and appending moves an edited draft to the end, so the front holds the one edited
    // longest ago, and a 101st draft pushes that one out.
    if (it != _drafts.end()) _drafts.erase(it);
    if (!blank) {
        _drafts.emplace_back(key, std::move(text));
        while (_drafts.size() > kMaxDrafts)
            _drafts.erase(_drafts.begin());
    }
    _dirty = true;
    _timer =
        kit::Clock::I().oneShot(kFlushDelayMs, [this] { kit::launch(flush(), "drafts flush"); });
}

kit::Task<> Drafts::flush() {
    _timer.reset();
    if (!_dirty || !_loadedFor) co_return;
    // Cleared before the write starts, so an edit made during it sets the flag again and gets a
    // flush of its own.
    _dirty = false;
    QMetaObject::invokeMethod(
        this, [this] { notifyListeners(); }, Qt::QueuedConnection);
    std::optional<std::string> json;
    if (!_drafts.empty()) {
        kit::Value v = kit::Value::object();
        for (const auto &[k, t] : _drafts)
            v[k.toStdString()] = t.toStdString();
        json = v.dump();
    }
    kit::SharedFuture<> writing(write(_prefKey(), std::move(json)));
    _writing = writing;
    co_await writing;
}

kit::Task<> Drafts::write(QString key, std::optional<std::string> json) {
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        if (json) {
            auto w = prefs->setString(key.toStdString(), std::move(*json));
            co_await std::move(w);
        } else {
            auto w = prefs->remove(key.toStdString());
            co_await std::move(w);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "drafts flush: " + QString::fromStdString(kit::describe(e));
    }
}

kit::Task<> Drafts::clearAll() {
    _timer.reset();
    // Copied because the stored key is still needed after `_loadedFor` is emptied.
    const std::optional<QString> was = _loadedFor;
    _drafts.clear();
    _loadedFor.reset();
    _dirty = false;
    notifyListeners();
    if (!was) co_return;
    try {
        auto t = platform::Prefs::instance();
        platform::Prefs *prefs = co_await std::move(t);
        auto w = prefs->remove("drafts." + was->toStdString());
        co_await std::move(w);
    } catch (const std::exception &) {
    }
}

} // namespace sarn
