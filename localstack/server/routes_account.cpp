// The account server (sign-in, registration) and the IM REST API's user look-up, which the
// app's token probe calls. Both answer in the IM envelope {"errCode", "errMsg", "errDlt",
// "data"}; refusals also carry a 4xx status.

#include "localstack/common/gateway_protocol.h"
#include "localstack/server/server.h"

#include <QRegularExpression>

namespace localstack {

namespace {

// These codes go into the body's errCode, next to the HTTP status and independent of it; 0 there
// means success.
constexpr int kErrArgs = 1001;
constexpr int kErrPassword = 20001;
constexpr int kErrAccountExists = 20002;
constexpr int kErrVerifyCode = 20003;
constexpr int kErrDisabled = 20012;

// Builds the reply body shared by the handlers below. A null `data` leaves the "data" key out
// altogether, which is how refusals are sent.
HttpReply envelope(int status, int errCode, const std::string &errMsg, Json data = nullptr) {
    Json body = {{"errCode", errCode}, {"errMsg", errMsg}, {"errDlt", ""}};
    if (!data.is_null()) body["data"] = std::move(data);
    return HttpReply::json(status, body);
}

// Clients send the password as 32 hex digits, not as typed text, and this tests only that form.
// The digits may be in either case. The pattern is static, so it is built once.
bool isDigest(const std::string &s) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return hex.match(QString::fromStdString(s)).hasMatch();
}

// Issues one token and returns it under both names, so the two are interchangeable. The token
// carries the account's current generation, which is what usersInfo later checks through
// tokenIsCurrent to turn down revoked ones.
Json session(ServerContext &ctx, const QString &userID) {
    const QString token = ctx.tokens.issue(userID, ctx.im.tokenGeneration(userID), ctx.now());
    return Json{{"userID", userID.toStdString()},
                {"imToken", token.toStdString()},
                {"chatToken", token.toStdString()}};
}

HttpReply login(ServerContext &ctx, HttpRequest &req) {
    const Json body = parseJson(req.body.toStdString());
    if (!body.is_object()) return envelope(400, kErrArgs, "malformed JSON");
    const auto password = textAt(body, "password");
    if (!password || !isDigest(*password)) return envelope(400, kErrArgs, "password missing");
    QSqlQuery q;
    // When both fields are sent, the email decides and the phone number is ignored, even if no
    // account has that email. The address is lowercased before the comparison, while the phone
    // number is compared exactly as sent.
    if (auto email = textAt(body, "email")) {
        q = ctx.db.exec(QStringLiteral("SELECT user_id, pw_salt, pw_hash, deleted FROM users "
                                       "WHERE email = ?"),
                        {QString::fromStdString(*email).toLower()});
    } else if (auto phone = textAt(body, "phoneNumber")) {
        q = ctx.db.exec(QStringLiteral("SELECT user_id, pw_salt, pw_hash, deleted FROM users "
                                       "WHERE phone = ?"),
                        {QString::fromStdString(*phone)});
    } else {
        return envelope(400, kErrArgs, "email or phoneNumber missing");
    }
    // One answer for an unknown account and a wrong password, after the same hashing work, so
    // that neither the reply nor its time tells which accounts exist.
    if (!q.next()) {
        matchesNoAccount(QString::fromStdString(*password));
        return envelope(401, kErrPassword, "password error");
    }
    const PasswordHash stored{q.value(1).toByteArray(), q.value(2).toByteArray()};
    if (!passwordMatches(QString::fromStdString(*password), stored))
        return envelope(401, kErrPassword, "password error");
    // Tested only after the password matched, so a caller without the password gets the ordinary
    // password error and does not learn that the account is disabled.
    if (q.value(3).toBool()) return envelope(403, kErrDisabled, "account disabled");
    return envelope(200, 0, "", session(ctx, q.value(0).toString()));
}

HttpReply registerUser(ServerContext &ctx, HttpRequest &req) {
    const Json body = parseJson(req.body.toStdString());
    if (!body.is_object()) return envelope(400, kErrArgs, "malformed JSON");
    const auto userIt = body.find("user");
    if (userIt == body.end() || !userIt->is_object())
        return envelope(400, kErrArgs, "user missing");
    const Json &user = *userIt;
    const auto phone = textAt(user, "phoneNumber");
    const auto password = textAt(user, "password");
    const auto nickname = textAt(user, "nickname");
    // Digits only, 5 to 20 of them: "12345" passes, while "+4912345" is refused because of the
    // plus sign.
    static const QRegularExpression phoneForm(QStringLiteral("^[0-9]{5,20}$"));
    if (!phone || !phoneForm.match(QString::fromStdString(*phone)).hasMatch())
        return envelope(400, kErrArgs, "phone number invalid");
    if (!password || !isDigest(*password)) return envelope(400, kErrArgs, "password missing");
    // The limit counts bytes of the UTF-8 text, not characters: 21 characters of three bytes each
    // make 63 and pass, 22 make 66 and are refused.
    if (!nickname || nickname->empty() || nickname->size() > 64)
        return envelope(400, kErrArgs, "nickname invalid");
    // With no code configured, every registration is refused, whatever the request holds; the
    // first test keeps an absent code from matching an empty setting. The code is read from the
    // top level of the body, not from "user".
    if (ctx.verifyCode.isEmpty() ||
        textAt(body, "verifyCode").value_or(std::string()) != ctx.verifyCode.toStdString())
        return envelope(400, kErrVerifyCode, "verification code error");
    // The look-up of the phone number, the choice of the next ID and the insert belong in one
    // transaction; apart, two registrations could pick the same number. The 409 return leaves
    // before anything is written.
    return ctx.db.transact([&] {
        if (ctx.db
                .scalar(QStringLiteral("SELECT 1 FROM users WHERE phone = ?"),
                        {QString::fromStdString(*phone)})
                .isValid())
            return envelope(409, kErrAccountExists, "account already registered");
        // IDs are stored as text, so the cast is needed for a numeric maximum; as text, "9999"
        // would sort above "10000". An empty table yields 10000 + 1 = 10001, and a highest ID of
        // 10007 yields 10008. Deleted accounts still in the table count too, so their IDs are not
        // given out again.
        const qlonglong next =
            ctx.db
                .scalar(QStringLiteral("SELECT COALESCE(MAX(CAST(user_id AS INTEGER)), 10000) "
                                       "+ 1 FROM users"))
                .toLongLong();
        const QString userID = QString::number(next);
        const PasswordHash h = hashPassword(QString::fromStdString(*password));
        ctx.db.exec(QStringLiteral("INSERT INTO users (user_id, phone, nickname, face_url, "
                                   "pw_salt, pw_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {userID, QString::fromStdString(*phone), QString::fromStdString(*nickname),
                     QString::fromStdString(textAt(user, "faceURL").value_or(std::string())),
                     h.salt, h.hash, qlonglong(ctx.now())});
        // Runs after the insert, so the generation look-up in session() finds the new user's row.
        return envelope(200, 0, "", session(ctx, userID));
    });
}

// The IM REST API proves the caller by the "token" header.
HttpReply usersInfo(ServerContext &ctx, HttpRequest &req) {
    // The token is judged in two steps: check() looks at the token itself and the time, then
    // tokenIsCurrent compares it with the account's state in the database. Each bad verdict keeps
    // its own error code, so the client can tell an expired token from a broken one.
    const auto checked = ctx.tokens.check(QString::fromLatin1(req.header("token")), ctx.now());
    switch (checked.verdict) {
    case Tokens::Verdict::expired:
        return envelope(401, imcodes::kTokenExpired, "token expired");
    case Tokens::Verdict::invalid:
        return envelope(401, imcodes::kTokenInvalid, "token invalid");
    case Tokens::Verdict::malformed:
        return envelope(401, imcodes::kTokenMalformed, "token malformed");
    case Tokens::Verdict::valid:
        break;
    }
    // A well-formed, unexpired token is still refused if the account is gone or deleted, or if its
    // tokens were revoked after this one was issued.
    if (!ctx.im.tokenIsCurrent(checked.userID, checked.generation))
        return envelope(401, imcodes::kTokenInvalid, "token invalid");
    const Json body = parseJson(req.body.toStdString());
    if (!body.is_object()) return envelope(400, kErrArgs, "malformed JSON");
    // A missing or non-array "userIDs" gives an empty list, not an error, and entries that are not
    // strings are skipped: ["10001", 5, "10002"] asks for two users.
    QStringList ids;
    if (auto it = body.find("userIDs"); it != body.end() && it->is_array())
        for (const auto &v : *it)
            if (v.is_string()) ids << QString::fromStdString(v.get<std::string>());
    return envelope(200, 0, "", Json{{"usersInfo", ctx.im.usersInfo(ids)}});
}

} // namespace

// Login and registration come before the caller has a token, and usersInfo checks its own header
// to answer with IM error codes, hence A::none on the three routes. The handlers hold `ctx` by
// reference, so it must outlive the routes.
void addAccountRoutes(HttpFront &http, ServerContext &ctx) {
    using A = HttpFront::Auth;
    http.route("POST", QStringLiteral("/account/login"), A::none,
               [&ctx](HttpRequest &r) { return login(ctx, r); });
    http.route("POST", QStringLiteral("/account/register"), A::none,
               [&ctx](HttpRequest &r) { return registerUser(ctx, r); });
    http.route("POST", QStringLiteral("/user/get_users_info"), A::none,
               [&ctx](HttpRequest &r) { return usersInfo(ctx, r); });
}

} // namespace localstack
