/*
 * Signs a user in or registers one at the account server and turns the reply into a Session. Both
 * entry points build a JSON body with the password's digest and hand it to _call, which checks the
 * address, posts the body and reads the reply. Failures leave as exceptions, so a returned Session
 * has had both its user ID and its token present in the reply.
 */
#include "app/session/auth_service.h"

#include "app/config.h"
#include "app/session/auth_errors.h"
#include "kit/clock.h"
#include "platform/http_client.h"

#include <QCryptographicHash>

namespace sarn {

namespace {

// "errMsg" and "errDlt" as the account server's message shows them: the text form of each
// value, "null" when missing.
std::string textForm(const kit::Value &obj, const char *key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return "null";
    return kit::textOf(*it);
}

} // namespace

kit::Value AuthService::identity(const QString &account) {
    if (account.contains(QChar('@'))) return kit::Value{{"email", account.toLower().toStdString()}};
    return kit::Value{{"areaCode", "+86"}, {"phoneNumber", account.toStdString()}};
}

QString AuthService::_md5(const QString &text) {
    // Gives 32 lower-case hex digits for the UTF-8 text. login and register_ must use the same
    // form, or a newly registered password would not match at sign-in.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

kit::Task<Session> AuthService::login(QString account, QString password) {
    kit::Value body = identity(account);
    body["password"] = _md5(password).toStdString();
    body["platform"] = 3;
    auto t = _call(QStringLiteral("/account/login"), std::move(body));
    Session s = co_await std::move(t);
    co_return s;
}

kit::Task<Session> AuthService::register_(QString phoneNumber, QString password, QString nickname,
                                          std::optional<QString> verifyCode) {
    kit::Value user = kit::Value::object();
    user["nickname"] = nickname.toStdString();
    user["areaCode"] = "+86";
    user["phoneNumber"] = phoneNumber.toStdString();
    user["password"] = _md5(password).toStdString();
    user["faceURL"] = "";
    kit::Value body = kit::Value::object();
    body["user"] = std::move(user);
    body["platform"] = 3;
    body["autoLogin"] = true;
    // Only a missing code is replaced by the default; an empty one that was passed is sent as it
    // is.
    body["verifyCode"] = verifyCode.value_or(Config::defaultVerifyCode()).toStdString();
    auto t = _call(QStringLiteral("/account/register"), std::move(body));
    Session s = co_await std::move(t);
    co_return s;
}

kit::Task<Session> AuthService::_call(QString path, kit::Value body) {
    const QUrl url(Config::chatApi() + path);
    // The body carries the password digest, which is as good as the password to this server.
    if (!Config::mayCarrySecrets(url))
        throw platform::HttpClientException("account server must be reached over https");
    // Held in the coroutine's frame, so it still exists while the request is awaited.
    platform::HttpClient client;
    const QByteArray operationID = QByteArray::number(kit::Clock::I().now() * 1000);
    auto t = client.post(url, QByteArray::fromStdString(body.dump()),
                         {{"Content-Type", "application/json"}, {"operationID", operationID}},
                         kTimeoutMs);
    platform::HttpResponse response = co_await std::move(t);

    kit::Value reply;
    try {
        // A parse error is rethrown as FormatError, the type the other malformed replies below use
        // too.
        reply = kit::Value::parse(response.body.toStdString());
    } catch (const kit::Value::exception &e) {
        throw kit::FormatError(e.what());
    }
    if (!reply.is_object()) throw kit::FormatError("account server reply is no JSON object");

    auto code = reply.find("errCode");
    // Success needs a numeric zero: 0 and 0.0 pass, while a missing errCode or the text "0" falls
    // through to the ApiException at the end.
    if (code != reply.end() && code->is_number() && code->get<double>() == 0) {
        auto data = reply.find("data");
        if (data == reply.end() || !data->is_object())
            throw kit::FormatError("account server reply has no \"data\" object");
        auto user = data->find("userID");
        auto token = data->find("imToken");
        if (user == data->end() || !user->is_string() || token == data->end() ||
            !token->is_string())
            throw kit::FormatError("account server reply lacks \"userID\" or \"imToken\"");
        co_return Session{QString::fromStdString(user->get<std::string>()),
                          QString::fromStdString(token->get<std::string>())};
    }
    // A reply with errCode 1501, errMsg "Denied" and no errDlt throws code 1501 with the message
    // "Denied null"; classifyAuthError later judges that code as invalidToken.
    std::int64_t errCode = -1;
    if (code != reply.end()) errCode = kit::truncatedInt64(*code).value_or(-1);
    throw ApiException(errCode, textForm(reply, "errMsg") + " " + textForm(reply, "errDlt"));
}

} // namespace sarn
