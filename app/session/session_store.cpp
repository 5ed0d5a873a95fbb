/*
 * The session lives as three separate entries, written and read one after another with no
 * transaction around them, so a half-finished save is possible. read therefore judges the
 * combination: it checks that user id and token are both present, then holds the user id against
 * the claim that tokenUserId decodes from the token. load reduces that verdict to a session or
 * nothing.
 */
#include "app/session/session_store.h"

#include "app/session/auth_errors.h"
#include "kit/value.h"
#include "platform/secure_store.h"

#include <QByteArray>
#include <QStringList>

namespace sarn {

namespace {
const QString kUserID = QStringLiteral("userID");
const QString kImToken = QStringLiteral("imToken");
const QString kLang = QStringLiteral("lang");
} // namespace

std::optional<QString> tokenUserId(const QString &token) {
    const QStringList parts = token.split(QChar('.'));
    if (parts.size() < 2) return std::nullopt;
    QString payload = parts[1];
    payload.replace(QChar('-'), QChar('+')).replace(QChar('_'), QChar('/'));
    // JWTs omit the base64 padding, which is put back here: 10 characters need (4 - 2) % 4 = 2
    // signs, while 12 need none because the outer % 4 turns 4 into 0.
    payload += QString((4 - payload.size() % 4) % 4, QChar('='));
    const auto decoded = QByteArray::fromBase64Encoding(
        payload.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    try {
        const kit::Value claims = kit::Value::parse(decoded.decoded.toStdString());
        if (!claims.is_object()) return std::nullopt;
        auto it = claims.find("UserID");
        if (it == claims.end() || it->is_null()) return std::nullopt;
        return QString::fromStdString(kit::textOf(*it));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

kit::Task<> SessionStore::save(Session session, QString lang) {
    auto &store = platform::SecureStore::I();
    // Each write is awaited before the next begins; if one throws, the later entries keep their
    // former values.
    auto a = store.write(kImToken, session.imToken);
    co_await std::move(a);
    auto b = store.write(kUserID, session.userID);
    co_await std::move(b);
    auto c = store.write(kLang, lang);
    co_await std::move(c);
}

kit::Task<SessionRead> SessionStore::read() {
    std::optional<QString> user, token, lang;
    try {
        auto &store = platform::SecureStore::I();
        auto a = store.read(kUserID);
        user = co_await std::move(a);
        auto b = store.read(kImToken);
        token = co_await std::move(b);
        auto c = store.read(kLang);
        lang = co_await std::move(c);
    } catch (const std::exception &e) {
        co_return SessionUnavailable{QString::fromStdString(typeNameOf(e))};
    }
    const bool hasUser = user && !user->isEmpty();
    const bool hasToken = token && !token->isEmpty();
    if (!hasUser && !hasToken) co_return SessionNone{};
    if (!hasUser || !hasToken) co_return SessionCorrupt{};
    // Catches a new token beside another user's id. A token without a readable claim is let
    // through, since there is nothing to compare.
    if (auto claim = tokenUserId(*token); claim && *claim != *user) co_return SessionCorrupt{};
    // A missing language alone does not spoil the session; it falls back to "zh".
    co_return SessionFound{Session{*user, *token}, lang.value_or(QStringLiteral("zh"))};
}

kit::Task<std::optional<std::pair<QString, Session>>> SessionStore::load() {
    auto t = read();
    SessionRead r = co_await std::move(t);
    if (auto found = std::get_if<SessionFound>(&r))
        co_return std::make_pair(found->lang, found->session);
    co_return std::nullopt;
}

kit::Task<> SessionStore::clear() {
    try {
        auto t = platform::SecureStore::I().removeAll();
        co_await std::move(t);
    } catch (const std::exception &) {
        // A store that cannot be cleared leaves nothing more to do here.
    }
}

} // namespace sarn
