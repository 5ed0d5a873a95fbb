/*
 * Reads and writes a user's translation consent over HTTP and mirrors it in members that listeners
 * can watch. `load` has to come first: it ties the state to a user and fetches the version that
 * `save` sends back with the answer. Both take the user id before the request and compare it again
 * after the reply, since the signed-in user can change during the wait. A reply that no longer
 * fits is dropped with a ConsentError.
 */
#include "app/translation/ai_consent.h"

#include "app/services.h"
#include "app/config.h"
#include "app/signed_in.h"
#include "kit/value.h"
#include "platform/http_client.h"

#include <QUrl>

#include <memory>

namespace sarn {

namespace {

QString signedInUser() { return SignedIn::I().userID.value_or(QString()); }

QUrl consentUrl() {
    return QUrl(Config::translatorApi() + QStringLiteral("/v1/me/translation-consent"));
}

platform::HttpHeaders authHeaders(const QString &token) {
    return {{"Authorization", "Bearer " + token.toUtf8()}};
}

// The reply body as a JSON object, or none.
std::optional<kit::Value> objectOf(const platform::HttpResponse &r) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so a broken body gives
    // none and not a parse error.
    kit::Value v = kit::Value::parse(r.body.toStdString(), nullptr, false);
    if (v.is_discarded() || !v.is_object()) return std::nullopt;
    return v;
}

// A missing key or a value of another type, such as 1 or "true", counts as false; consent needs a
// real JSON true.
bool isTrue(const kit::Value &obj, const char *key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

AiConsent &AiConsent::I() { return Services::I().get<AiConsent>(); }

bool AiConsent::enabled() const { return _accepted && _userID == signedInUser(); }

kit::Task<> AiConsent::load() {
    const QString uid = signedInUser();
    const QString token = SignedIn::I().imToken;
    _userID = uid;
    _version.clear();
    _providers.clear();
    _accepted = false;
    _decided = false;
    // Listeners see the cleared state before the request goes out, so an earlier answer stops
    // counting at once.
    notifyListeners();

    platform::HttpClient client;
    auto t = client.get(consentUrl(), authHeaders(token), kTimeoutMs);
    const platform::HttpResponse r = co_await std::move(t);

    // A later load (another user) owns the state now, or the user changed under the request.
    if (r.status != 200 || signedInUser() != uid || _userID != uid)
        throw ConsentError("consent unavailable");
    const std::optional<kit::Value> reply = objectOf(r);
    if (!reply) throw ConsentError("consent unavailable");
    const auto version = reply->find("version");
    const auto providers = reply->find("providers");
    if (version == reply->end() || !version->is_string() || providers == reply->end() ||
        !providers->is_array())
        throw ConsentError("consent unavailable");

    _version = QString::fromStdString(version->get<std::string>());
    // Cleared again because another load for the same user may have filled the list during the
    // wait; appending would then give duplicates.
    _providers.clear();
    for (const kit::Value &p : *providers)
        _providers.push_back(QString::fromStdString(kit::textOf(p)));
    // Without a provider the load fails here, before `decided` and `accepted` are taken from the
    // reply.
    if (_providers.isEmpty()) {
        notifyListeners();
        throw ConsentError("provider disclosure missing");
    }
    _decided = isTrue(*reply, "decided");
    _accepted = isTrue(*reply, "accepted");
    notifyListeners();
}

kit::Task<> AiConsent::save(bool accepted) {
    const QString uid = signedInUser();
    if (_userID != uid || _version.isEmpty()) throw ConsentError("consent unavailable");
    // A copy, because a `load` during the wait can clear or replace `_version`.
    const QString version = _version;
    const QString token = SignedIn::I().imToken;

    platform::HttpHeaders headers = authHeaders(token);
    headers.emplace_back("Content-Type", "application/json");
    const kit::Value body{{"accepted", accepted}, {"version", version.toStdString()}};
    platform::HttpClient client;
    auto t = client.put(consentUrl(), QByteArray::fromStdString(body.dump()), std::move(headers),
                        kTimeoutMs);
    const platform::HttpResponse r = co_await std::move(t);

    if (r.status != 200 || signedInUser() != uid || _userID != uid)
        throw ConsentError("consent not saved");
    const std::optional<kit::Value> reply = objectOf(r);
    // The server has to repeat both the version and the answer. A 200 with another body, say
    // accepted false after true was sent, is an error and leaves the state unchanged.
    const bool echoed = reply && reply->contains("version") && (*reply)["version"].is_string() &&
                        (*reply)["version"].get<std::string>() == version.toStdString() &&
                        reply->contains("accepted") && (*reply)["accepted"].is_boolean() &&
                        (*reply)["accepted"].get<bool>() == accepted;
    // A second load meanwhile may have offered another version; the answer was to this one.
    if (!echoed || _version != version) throw ConsentError("consent mismatch");
    _accepted = accepted;
    _decided = true;
    notifyListeners();
}

} // namespace sarn
