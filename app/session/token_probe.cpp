/*
 * Sends one request for the user's own record, with the token attached, and turns the `errCode` of
 * the reply into a verdict. check does the transport and verdictOf the judging; a reply that
 * cannot be understood ends as `unreachable`, so a token is rejected only on an explicit code.
 */
#include "app/session/token_probe.h"

#include "app/config.h"
#include "kit/clock.h"
#include "kit/value.h"
#include "platform/http_client.h"

namespace sarn {

TokenVerdict TokenProbe::verdictOf(const QByteArray &body) {
    try {
        const kit::Value reply = kit::Value::parse(body.toStdString());
        if (!reply.is_object()) return TokenVerdict::unreachable;
        auto it = reply.find("errCode");
        if (it == reply.end() || !it->is_number()) return TokenVerdict::unreachable;
        // Read as a double so that a fractional code is noticed: 1.5 becomes 1, differs from the
        // raw value and is turned away, whereas 0.0 counts as 0.
        const double raw = it->get<double>();
        const auto code = static_cast<std::int64_t>(raw);
        if (static_cast<double>(code) != raw) return TokenVerdict::unreachable;
        if (code == 0) return TokenVerdict::valid;
        if (authcodes::isInvalid(code)) return TokenVerdict::invalid;
        if (code == authcodes::kKicked) return TokenVerdict::kicked;
        if (authcodes::isAmbiguous(code)) return TokenVerdict::ambiguous;
    } catch (const std::exception &) {
    }
    // Reached by a body that does not parse and by codes in none of the groups above.
    return TokenVerdict::unreachable;
}

kit::Task<TokenVerdict> TokenProbe::check(QString userID, QString imToken) {
    platform::HttpClient client;
    const kit::Value body = {{"userIDs", kit::Value::array({userID.toStdString()})}};
    try {
        auto t = client.post(
            QUrl(Config::imApi() + QStringLiteral("/user/get_users_info")),
            QByteArray::fromStdString(body.dump()),
            {{"Content-Type", "application/json"},
             {"operationID", "probe" + QByteArray::number(kit::Clock::I().now() * 1000)},
             {"token", imToken.toUtf8()}},
            kTimeoutMs);
        platform::HttpResponse response = co_await std::move(t);
        co_return verdictOf(response.body);
    } catch (const std::exception &) {
        // Whatever kept the answer away, nothing can be concluded from it.
    }
    client.close();
    co_return TokenVerdict::unreachable;
}

} // namespace sarn
