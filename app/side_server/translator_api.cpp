/*
 * Turns each side-server operation into an HTTP request and its reply into a plain value. An
 * operation fills a Request, usually through authed, and passes it with a reader lambda to
 * exchange, directly or by way of readObject or accepted. exchange awaits send, runs the reader on
 * the reply and puts the operation's fallback in place of an exception, so readers may throw on a
 * malformed reply. fetchEx has a try block of its own, because it may need two requests whose
 * results depend on each other. No state is kept between calls: the token comes in as an argument
 * and the base address is read from Config for each request.
 */
#include "app/side_server/translator_api.h"

#include "app/config.h"
#include "app/l10n/l10n.h"
#include "platform/http_client.h"

#include <QDebug>
#include <QUrl>

#include <cmath>

namespace sarn {

namespace {

using platform::HttpResponse;

// What send needs for one request. Some callers fill it by position, so the order of the fields
// matters.
struct Request {
    QByteArray method;
    // Already percent-encoded.
    QByteArray path;
    // Plain text pairs; send percent-encodes names and values, so encoding them beforehand would
    // do it twice.
    std::vector<std::pair<QString, QString>> query;
    // None leaves the Authorization header out. An empty text is still a token and sends "Bearer "
    // with nothing behind it.
    std::optional<QString> token;
    // None sends an empty body without a Content-Type header.
    std::optional<kit::Value> body;
    // In milliseconds; none is passed on to the HTTP client as it is.
    std::optional<std::int64_t> timeoutMs;
};

// Takes the request by value, so that it lives in the coroutine's frame while the reply is
// awaited. It does not judge the status: a 404 comes back as a normal response, and network
// failures pass through as exceptions.
kit::Task<HttpResponse> send(Request r) {
    QByteArray url = Config::translatorApi().toUtf8() + r.path;
    for (std::size_t i = 0; i < r.query.size(); ++i) {
        // The first pair opens the query with "?", later ones join with "&": q = "a b" becomes
        // "?q=a%20b". Encoding both sides keeps an "&" or "=" within a value from starting a new
        // pair.
        url += (i == 0 ? '?' : '&') + QUrl::toPercentEncoding(r.query[i].first) + '=' +
               QUrl::toPercentEncoding(r.query[i].second);
    }
    platform::HttpHeaders headers;
    if (r.token) headers.emplace_back("Authorization", "Bearer " + r.token->toUtf8());
    QByteArray body;
    if (r.body) {
        headers.emplace_back("Content-Type", "application/json");
        body = QByteArray::fromStdString(r.body->dump());
    }
    // The client is a local of the coroutine, so it stays alive across the co_await below.
    platform::HttpClient client;
    // StrictMode makes a badly encoded URL invalid instead of letting Qt repair it, which is why
    // the path has to arrive encoded.
    auto t = client.send(r.method, QUrl::fromEncoded(url, QUrl::StrictMode), std::move(headers),
                         std::move(body), r.timeoutMs);
    HttpResponse response = co_await std::move(t);
    co_return response;
}

// The reply body as a JSON object, decoded in the charset of its content type.
kit::Value objectOf(const HttpResponse &r) {
    // Text that is not JSON makes parse throw; under exchange that ends as the operation's
    // fallback.
    kit::Value v = kit::Value::parse(r.text().toStdString());
    // Valid JSON such as [] or 3 is refused here, so readers can look up keys without checking the
    // kind again.
    if (!v.is_object()) throw kit::FormatError("side-server reply is no JSON object");
    return v;
}

// The same, always read as UTF-8.
kit::Value utf8ObjectOf(const HttpResponse &r) {
    // Takes the raw bytes, so a charset named in the reply's headers has no effect.
    kit::Value v = kit::Value::parse(r.body.toStdString());
    if (!v.is_object()) throw kit::FormatError("side-server reply is no JSON object");
    return v;
}

// The pointer leads into obj and is valid only while obj lives, hence the named reply variables in
// the callers. Null means the key is missing; a key holding JSON null gives a pointer to that
// null, which callers have to test for themselves.
const kit::Value *field(const kit::Value &obj, const char *key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// A value's text form; "null" when missing.
QString textForm(const kit::Value &obj, const char *key) {
    // A missing key does not fail: callers get the four-letter word "null" as the text. Where
    // absence matters, they use field instead.
    const kit::Value *v = field(obj, key);
    return QString::fromStdString(v ? kit::textOf(*v) : std::string("null"));
}

// Passed to exchange as the fallback argument, so it is looked up when the operation is called,
// before the outcome is known.
QString networkText() { return tl(QStringLiteral("网络不通，请稍后再试")); }

// A server "detail" when it is a text, else `fallback` with the status in place of "{0}".
QString detailOr(const HttpResponse &r, const QString &fallback) {
    // A body that is no JSON object throws here, and exchange then answers with its own fallback
    // rather than the one given to this function.
    const kit::Value reply = utf8ObjectOf(r);
    const kit::Value *detail = field(reply, "detail");
    if (detail && detail->is_string()) return QString::fromStdString(detail->get<std::string>());
    // With status 500 and no text in "detail", "修改失败（{0}）" ends as the translated form of
    // "修改失败（500）".
    return tl(fallback, {r.status});
}

kit::Value jsonOf(const std::map<QString, QString> &m) {
    // Starting from an object rather than a default value makes an empty map come out as {} and
    // not as null.
    kit::Value out = kit::Value::object();
    for (const auto &[k, v] : m)
        out[k.toStdString()] = v.toStdString();
    return out;
}

// The query is left empty; callers that need one set it on the result. The token is always present
// in the request, so the Authorization header is sent even for an empty token.
Request authed(QByteArray method, QByteArray path, QString token,
               std::optional<kit::Value> body = std::nullopt,
               std::optional<std::int64_t> timeoutMs = std::nullopt) {
    return Request{std::move(method), std::move(path), {},
                   std::move(token),  std::move(body), timeoutMs};
}

// The category of a failed exchange for the log: never the message, which may quote a reply.
std::string categoryOf(std::exception_ptr failure) {
    // Rethrowing lets the handlers sort the failure by type. They are tried from the top, so a
    // type with a word of its own has to stand above the general kit::Exception. The pointer must
    // hold an exception: rethrowing a null one is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const kit::TimeoutError &) {
        return "timeout";
    } catch (const platform::TlsException &) {
        return "tls";
    } catch (const platform::SocketException &) {
        return "socket";
    } catch (const platform::HttpClientException &) {
        return "http_client";
    } catch (const platform::HttpProtocolException &) {
        return "http_protocol";
    } catch (const kit::FormatError &) {
        return "format";
    } catch (const kit::Value::exception &) {
        // Errors of the JSON library share the word with FormatError, as both mean a reply that
        // could not be read.
        return "format";
    } catch (const kit::Exception &e) {
        // Only the type's name is added, which keeps the message out of the log here too.
        return "other:" + e.typeName();
    } catch (...) {
        return "other";
    }
}

// Logs a failed exchange by endpoint and category; no token and no body reach the log.
void logFailure(const QString &what, std::exception_ptr failure) {
    qDebug().noquote() << QStringLiteral("side server %1 failed: %2")
                              .arg(what, QString::fromStdString(categoryOf(failure)));
}

// One request to the side server, its reply handed to `read`. A failure on the way (network,
// time-out, a reply that does not read) is logged and gives `fallback`.
template <class T, class Read>
kit::Task<T> exchange(QString what, Request request, Read read, T fallback) {
    // Keeps the exception beyond the handler, so that logging and the fallback come after the try
    // block.
    std::exception_ptr failure;
    try {
        auto t = send(std::move(request));
        const HttpResponse r = co_await std::move(t);
        // read runs for any status, so it must check r.status itself. It stands inside the try
        // block so that its own exceptions are caught and logged like those of send.
        co_return read(r);
    } catch (...) {
        failure = std::current_exception();
    }
    logFailure(what, failure);
    co_return fallback;
}

// A request whose 200 reply is a JSON object that `read` turns into the answer; any other status
// gives none.
template <class T, class Read>
kit::Task<std::optional<T>> readObject(QString what, Request request, Read read) {
    // Not a coroutine itself: it wraps read in a lambda and returns the task of exchange, whose
    // parameters are values and so do not depend on this call's locals.
    return exchange<std::optional<T>>(
        what, std::move(request),
        [read = std::move(read)](const HttpResponse &r) -> std::optional<T> {
            // The status is tested before the body is parsed, so an error page is not parsed at
            // all. Nothing throws on this path, so a 404 gives none without a log line.
            if (r.status != 200) return std::nullopt;
            // read may return T or an optional of it; with the latter it can turn down a 200 reply
            // of the wrong shape by returning none.
            return read(objectOf(r));
        },
        std::nullopt);
}

// A request with the user's token whose answer is only whether it was taken (status 200).
kit::Task<bool> accepted(QString what, Request request) {
    // The body is not looked at: a 200 with unreadable content is true, a 204 is false.
    return exchange<bool>(
        what, std::move(request), [](const HttpResponse &r) { return r.status == 200; }, false);
}
} // namespace

kit::Task<bool> TranslatorApi::_post(QString path, QString token, kit::Value body) {
    // Takes the bytes of path before the next line moves path away as the log name. The path is
    // sent as given, so it must already be percent-encoded.
    Request request = authed("POST", path.toUtf8(), std::move(token), std::move(body));
    return accepted(std::move(path), std::move(request));
}

// Unlike _post, it lets the caller see the status and the server's fields for error replies as
// well.
kit::Task<kit::Value> TranslatorApi::_gpost(QString path, QString token, kit::Value body) {
    Request request = authed("POST", path.toUtf8(), std::move(token), std::move(body));
    // The fallback's "_status" of 0 cannot be mistaken for an HTTP status. A reply whose non-empty
    // body is no JSON object ends there too, whatever its status, because objectOf throws.
    return exchange<kit::Value>(
        std::move(path), std::move(request),
        [](const HttpResponse &r) {
            // Without the test an empty body would fail to parse and hide its status; so a 204
            // without content gives {"_status": 204}.
            kit::Value reply = r.body.isEmpty() ? kit::Value::object() : objectOf(r);
            // Set after parsing, so it replaces a "_status" the server may have sent itself.
            reply["_status"] = r.status;
            return reply;
        },
        kit::Value{{"_status", 0}});
}

// False covers a refusal by the server and a network failure alike.
kit::Task<bool> TranslatorApi::setLang(QString token, QString lang) {
    auto t = _post(QStringLiteral("/v1/me/lang"), std::move(token),
                   kit::Value{{"lang", lang.toStdString()}});
    const bool ok = co_await std::move(t);
    co_return ok;
}

kit::Task<std::optional<kit::Value>> TranslatorApi::announcements(QString token, QString lang) {
    // Ten seconds at most. The query is added afterwards, as authed has no parameter for it.
    Request req = authed("GET", "/v1/announcements", std::move(token), std::nullopt, 10'000);
    req.query = {{QStringLiteral("lang"), lang}};
    // The reply object is passed on whole; checking its "announcements" list is left to the
    // caller.
    return readObject<kit::Value>(QStringLiteral("/v1/announcements"), std::move(req),
                                  [](kit::Value reply) { return reply; });
}

// The id is written as a decimal number and needs no encoding: 7 gives "/v1/announcements/7/read".
// The name for the log leaves the id out.
kit::Task<bool> TranslatorApi::announcementRead(QString token, std::int64_t id) {
    return accepted(QStringLiteral("/v1/announcements/read"),
                    authed("POST", "/v1/announcements/" + QByteArray::number(id) + "/read",
                           std::move(token), std::nullopt, 10'000));
}

// An answer is all or nothing: a member or unit that does not read makes fromJson throw, and the
// result is none rather than a shortened list.
kit::Task<std::optional<Directory>> TranslatorApi::directoryFull(QString token) {
    return readObject<Directory>(
        QStringLiteral("/v1/directory"), authed("GET", "/v1/directory", std::move(token)),
        [](const kit::Value &reply) -> std::optional<Directory> {
            const kit::Value *users = field(reply, "users");
            // "users" is required, but may be empty: {"users": []} gives a Directory with no
            // members, which differs from none.
            if (!users || !users->is_array()) return std::nullopt;
            Directory d;
            for (const auto &u : *users)
                d.members.push_back(Member::fromJson(u));
            // "units" may be missing or null, which leaves the unit list empty. A value of another
            // kind turns down the whole reply.
            if (const kit::Value *units = field(reply, "units"); units && !units->is_null()) {
                if (!units->is_array()) return std::nullopt;
                for (const auto &u : *units)
                    d.units.push_back(OrgUnit::fromJson(u));
            }
            return d;
        });
}

kit::Task<std::optional<std::vector<Member>>> TranslatorApi::directory(QString token) {
    // Makes the full request and drops the units, so malformed units make this fail as well.
    auto t = directoryFull(std::move(token));
    std::optional<Directory> d = co_await std::move(t);
    if (!d) co_return std::nullopt;
    co_return std::move(d->members);
}

kit::Task<std::optional<std::map<QString, QString>>> TranslatorApi::remarksGet(QString token) {
    return readObject<std::map<QString, QString>>(
        QStringLiteral("/v1/remarks"), authed("GET", "/v1/remarks", std::move(token)),
        [](const kit::Value &reply) -> std::optional<std::map<QString, QString>> {
            const kit::Value *remarks = field(reply, "remarks");
            if (!remarks || !remarks->is_object()) return std::nullopt;
            std::map<QString, QString> out;
            // Values of other kinds are taken in their text form instead of failing the reply.
            for (const auto &[k, v] : remarks->items())
                out[QString::fromStdString(k)] = QString::fromStdString(kit::textOf(v));
            return out;
        });
}

// Sends the whole map in one object; an empty map goes out as {"remarks": {}}.
kit::Task<bool> TranslatorApi::remarksPut(QString token, std::map<QString, QString> remarks) {
    return accepted(
        QStringLiteral("/v1/remarks"),
        authed("PUT", "/v1/remarks", std::move(token), kit::Value{{"remarks", jsonOf(remarks)}}));
}

// The list is given in the server's order, and each entry has all four keys, whatever the server
// left out.
kit::Task<std::optional<std::vector<PortalEntry>>> TranslatorApi::portals(QString token) {
    return readObject<std::vector<PortalEntry>>(
        QStringLiteral("/v1/portals"), authed("GET", "/v1/portals", std::move(token)),
        [](const kit::Value &reply) -> std::optional<std::vector<PortalEntry>> {
            const kit::Value *list = field(reply, "portals");
            if (!list || !list->is_array()) return std::nullopt;
            std::vector<PortalEntry> out;
            for (const auto &e : *list) {
                // One entry that is no object turns down the whole list.
                if (!e.is_object()) return std::nullopt;
                PortalEntry p;
                // "id", "title" and "url" are not required: a missing one becomes the text "null".
                p[QStringLiteral("id")] = textForm(e, "id");
                p[QStringLiteral("title")] = textForm(e, "title");
                p[QStringLiteral("url")] = textForm(e, "url");
                // Handled apart from the other fields: textForm would turn a missing logo into
                // "null", which would then be joined to the base address.
                const kit::Value *logo = field(e, "logo");
                const QString logoText = logo && !logo->is_null()
                                             ? QString::fromStdString(kit::textOf(*logo))
                                             : QString();
                // The server's text is appended to the base address with nothing between them, so
                // "/logos/a.png" must bring its own slash. An empty text stays empty and does not
                // become the bare base address.
                p[QStringLiteral("logo")] =
                    logoText.isEmpty() ? QString() : Config::translatorApi() + logoText;
                out.push_back(std::move(p));
            }
            return out;
        });
}

kit::Task<std::optional<UserStatus>> TranslatorApi::myStatus(QString token) {
    return readObject<UserStatus>(
        QStringLiteral("/v1/me/status"), authed("GET", "/v1/me/status", std::move(token)),
        [](const kit::Value &reply) {
            // Only a JSON true counts. A missing key, 1 or "true" is false, so a reply of {} gives
            // a status with both flags off.
            const auto isTrue = [&](const char *key) {
                const kit::Value *v = field(reply, key);
                return v && v->is_boolean() && v->get<bool>();
            };
            // Filled by position: isAdmin first, then mustChange.
            return UserStatus{isTrue("isAdmin"), isTrue("mustChangePassword")};
        });
}

kit::Task<bool> TranslatorApi::mustChangePassword(QString token) {
    auto t = myStatus(std::move(token));
    const std::optional<UserStatus> s = co_await std::move(t);
    // A failed request counts as false, so callers who must tell "no" from "unknown" need
    // myStatus.
    co_return s && s->mustChange;
}

// The result is inverted compared with the other operations: none is success, and a failure
// carries a text.
kit::Task<std::optional<QString>> TranslatorApi::changePassword(QString token, QString oldPassword,
                                                                QString newPassword) {
    Request request =
        authed("POST", "/v1/me/change-password", std::move(token),
               kit::Value{{"old", oldPassword.toStdString()}, {"new", newPassword.toStdString()}});
    // Uses exchange instead of readObject, because statuses other than 200 choose the text here.
    return exchange<std::optional<QString>>(
        QStringLiteral("/v1/me/change-password"), std::move(request),
        [](const HttpResponse &r) -> std::optional<QString> {
            if (r.status == 200) return std::nullopt;
            // Tested before the body is read, so this text appears even when the reply has no
            // JSON.
            if (r.status == 429) return tl(QStringLiteral("操作太频繁，请稍后再试"));
            // A 400 with {"detail": "too short"} shows "too short"; without a text there, the
            // status is shown.
            return detailOr(r, QStringLiteral("修改失败（{0}）"));
        },
        networkText());
}

// None means the account was deleted; a text explains why it was not.
kit::Task<std::optional<QString>> TranslatorApi::deleteAccount(QString token, QString password) {
    Request request = authed("POST", "/v1/account/delete", std::move(token),
                             kit::Value{{"password", password.toStdString()}});
    return exchange<std::optional<QString>>(
        QStringLiteral("/v1/account/delete"), std::move(request),
        [](const HttpResponse &r) -> std::optional<QString> {
            if (r.status == 200) return std::nullopt;
            if (r.status == 429) return tl(QStringLiteral("操作太频繁，请稍后再试"));
            // 401 has two meanings, a wrong password or a token that is no longer accepted, and
            // only the exact "detail" text tells them apart. A body that is no JSON object throws
            // and ends as the network text.
            if (r.status == 401) {
                const kit::Value reply = utf8ObjectOf(r);
                const kit::Value *detail = field(reply, "detail");
                if (detail && detail->is_string() &&
                    detail->get<std::string>() == "incorrect password")
                    return tl(QStringLiteral("当前密码不对"));
                return tl(
                    QStringLiteral("登录状态已失效（账号可能被停用或密码已重置），请重新登录；"
                                   "仍有问题请联系管理员。"));
            }
            // Other statuses get one fixed text; the server's "detail" is not shown here.
            return tl(QStringLiteral("服务器暂时无法完成注销，请稍后再点一次「删除账号」"));
        },
        networkText());
}

kit::Task<std::optional<QString>> TranslatorApi::adminSsoCode(QString token) {
    // A POST without a body, so no Content-Type is sent.
    return readObject<QString>(QStringLiteral("/v1/admin/sso"),
                               authed("POST", "/v1/admin/sso", std::move(token)),
                               [](const kit::Value &reply) -> std::optional<QString> {
                                   const kit::Value *code = field(reply, "code");
                                   // Missing and null both give none; testing here keeps
                                   // textForm's "null" from passing as a code.
                                   if (!code || code->is_null()) return std::nullopt;
                                   return QString::fromStdString(kit::textOf(*code));
                               });
}

kit::Task<bool> TranslatorApi::pushUnregister(QString token) {
    auto t = _post(QStringLiteral("/v1/push/unregister"), std::move(token),
                   kit::Value{{"platform", "windows"}});
    const bool ok = co_await std::move(t);
    co_return ok;
}

kit::Task<bool> TranslatorApi::report(QString token, QString reason, QString targetUserID) {
    kit::Value body = kit::Value::object();
    body["targetUserID"] = targetUserID.toStdString();
    // The report is about a user, not a message, and the key is sent as an explicit null rather
    // than left out.
    body["serverMsgID"] = nullptr;
    body["reason"] = reason.toStdString();
    auto t = _post(QStringLiteral("/v1/report"), std::move(token), std::move(body));
    const bool ok = co_await std::move(t);
    co_return ok;
}

// Asks for the stored translation first and has the server translate only when there is none and
// cachedOnly is false. An empty result with unavailable false covers both "not there" and
// "failed".
kit::Task<Translation> TranslatorApi::fetchEx(QString token, QString lang, QString serverMsgId,
                                              QString text, bool cachedOnly) {
    // The language is both the target asked for and the key under which the reply holds the text.
    const std::string key = lang.toStdString();
    // A dot segment is resolved away on the way to the server, even percent-encoded ("%2E"
    // reaches it as "/v1/messages/../translations", that is "/v1/translations"); no message has
    // such an id, so none is asked for.
    if (serverMsgId == QLatin1String(".") || serverMsgId == QLatin1String(".."))
        co_return Translation{};
    std::exception_ptr failure;
    try {
        // The id is one path segment whatever it holds: "/", "?" or "#" must not reach another
        // resource.
        const QByteArray segment = QUrl::toPercentEncoding(serverMsgId);
        // The token is copied, not moved, because the POST below needs it again.
        auto get = send(authed("GET", "/v1/messages/" + segment + "/translations", token));
        const HttpResponse stored = co_await std::move(get);
        // Another status is not a failure at this point: a 404 moves on to the translate request.
        if (stored.status == 200) {
            const kit::Value reply = objectOf(stored);
            const kit::Value *translations = field(reply, "translations");
            // A 200 without a "translations" object ends the call here; no translation is
            // requested on the strength of a malformed reply.
            if (!translations || !translations->is_object()) co_return Translation{};
            const kit::Value *entry = field(*translations, key.c_str());
            // A missing or null entry means this language is not stored yet, so control moves on.
            if (entry && !entry->is_null())
                co_return Translation{QString::fromStdString(kit::textOf(*entry)), false};
        }
        // Must come before the POST: it is what keeps fetch from starting a translation.
        if (cachedOnly) co_return Translation{};

        kit::Value body = kit::Value::object();
        body["serverMsgId"] = serverMsgId.toStdString();
        body["text"] = text.toStdString();
        // A list with one language, since the endpoint takes several targets.
        body["targets"] = kit::Value::array({key});
        auto post = send(authed("POST", "/v1/translate", token, std::move(body)));
        const HttpResponse made = co_await std::move(post);
        // The only place that sets unavailable. Other failures, such as a 500 or a time-out, leave
        // it false.
        if (made.status == 403 || made.status == 404) co_return Translation{std::nullopt, true};
        if (made.status != 200) co_return Translation{};
        const kit::Value reply = objectOf(made);
        const kit::Value *translations = field(reply, "translations");
        if (!translations || !translations->is_object()) co_return Translation{};
        const kit::Value *entry = field(*translations, key.c_str());
        if (!entry || entry->is_null()) co_return Translation{};
        co_return Translation{QString::fromStdString(kit::textOf(*entry)), false};
    } catch (...) {
        failure = std::current_exception();
    }
    // Failures of the GET are logged under this name as well.
    logFailure(QStringLiteral("/v1/translate"), failure);
    co_return Translation{};
}

kit::Task<std::optional<QString>> TranslatorApi::fetch(QString token, QString lang,
                                                       QString serverMsgId, QString text) {
    auto t =
        fetchEx(std::move(token), std::move(lang), std::move(serverMsgId), std::move(text), true);
    const Translation tr = co_await std::move(t);
    co_return tr.text;
}

kit::Task<std::optional<CallToken>> TranslatorApi::callToken(QString token, QString room,
                                                             QString name) {
    Request request =
        authed("POST", "/v1/call/token", std::move(token),
               kit::Value{{"room", room.toStdString()}, {"name", name.toStdString()}});
    return readObject<CallToken>(
        QStringLiteral("/v1/call/token"), std::move(request), [](const kit::Value &reply) {
            // A reply without one of the keys still gives a CallToken, with the text "null" in
            // that field.
            return CallToken{textForm(reply, "token"), textForm(reply, "url")};
        });
}

// The parameters are all texts and stand in another order than the body's keys, so swapped
// arguments would compile unnoticed.
kit::Task<bool> TranslatorApi::callRing(QString token, QString callId, QString media, QString name,
                                        QString to, QString op) {
    kit::Value body = kit::Value::object();
    body["to"] = to.toStdString();
    body["callId"] = callId.toStdString();
    body["media"] = media.toStdString();
    body["name"] = name.toStdString();
    body["op"] = op.toStdString();
    auto t = _post(QStringLiteral("/v1/call/ring"), std::move(token), std::move(body));
    const bool ok = co_await std::move(t);
    co_return ok;
}

kit::Task<kit::Value> TranslatorApi::gcallStart(QString token, QString groupID, QString groupName,
                                                std::vector<QString> invited, QString media,
                                                QString name) {
    // Created as a list, so that nobody invited is sent as [] and not as null.
    kit::Value users = kit::Value::array();
    for (const auto &u : invited)
        users.push_back(u.toStdString());
    kit::Value body = kit::Value::object();
    body["groupID"] = groupID.toStdString();
    body["groupName"] = groupName.toStdString();
    body["media"] = media.toStdString();
    body["name"] = name.toStdString();
    body["invited"] = std::move(users);
    auto t = _gpost(QStringLiteral("/v1/gcall/start"), std::move(token), std::move(body));
    // The value holds "_status" next to the server's fields; 0 there means the exchange failed.
    kit::Value v = co_await std::move(t);
    co_return v;
}

kit::Task<kit::Value> TranslatorApi::gcallToken(QString token, QString groupID, QString name) {
    auto t = _gpost(QStringLiteral("/v1/gcall/token"), std::move(token),
                    kit::Value{{"groupID", groupID.toStdString()}, {"name", name.toStdString()}});
    kit::Value v = co_await std::move(t);
    co_return v;
}

kit::Task<kit::Value> TranslatorApi::gcallEnd(QString token, QString groupID, QString callId) {
    auto t =
        _gpost(QStringLiteral("/v1/gcall/end"), std::move(token),
               kit::Value{{"groupID", groupID.toStdString()}, {"callId", callId.toStdString()}});
    kit::Value v = co_await std::move(t);
    co_return v;
}

// Goes through readObject, unlike the other group-call operations: the reply has no added
// "_status", and any status but 200 gives none.
kit::Task<std::optional<kit::Value>> TranslatorApi::gcallStatus(QString token, QString groupID) {
    Request req = authed("GET", "/v1/gcall/status", std::move(token));
    req.query = {{QStringLiteral("groupID"), groupID}};
    return readObject<kit::Value>(QStringLiteral("/v1/gcall/status"), std::move(req),
                                  [](kit::Value reply) { return reply; });
}

kit::Task<std::optional<QString>> TranslatorApi::requestAccess(QString email, QString lang,
                                                               QString name, QString note,
                                                               QString org,
                                                               std::optional<std::int64_t> unitId) {
    kit::Value body = kit::Value::object();
    body["name"] = name.toStdString();
    body["email"] = email.toStdString();
    body["org"] = org.toStdString();
    body["lang"] = lang.toStdString();
    body["note"] = note.toStdString();
    // Without a unit the key is left out altogether, not sent as null.
    if (unitId) body["unitId"] = *unitId;
    // The Request is built directly with no token, so no Authorization header goes out. As in
    // changePassword, none is success.
    return exchange<std::optional<QString>>(
        QStringLiteral("/v1/access-request"),
        Request{"POST", "/v1/access-request", {}, std::nullopt, std::move(body), {}},
        [](const HttpResponse &r) -> std::optional<QString> {
            if (r.status == 200) return std::nullopt;
            if (r.status == 429) return tl(QStringLiteral("提交太频繁，请稍后再试"));
            return detailOr(r, QStringLiteral("提交失败（{0}）"));
        },
        networkText());
}

// An empty list stands for no match and for every kind of failure. The request carries no token
// and waits eight seconds at most.
kit::Task<std::vector<OrgChoice>> TranslatorApi::accessOrgs(QString q) {
    return exchange<std::vector<OrgChoice>>(
        QStringLiteral("/v1/access-request/orgs"),
        Request{"GET",
                "/v1/access-request/orgs",
                {{QStringLiteral("q"), q}},
                std::nullopt,
                std::nullopt,
                8'000},
        [](const HttpResponse &r) {
            std::vector<OrgChoice> out;
            if (r.status != 200) return out;
            const kit::Value reply = utf8ObjectOf(r);
            const kit::Value *orgs = field(reply, "orgs");
            if (!orgs || !orgs->is_array()) return out;
            for (const auto &o : *orgs) {
                // An entry that is no object is treated like one without an id.
                const kit::Value *id = o.is_object() ? field(o, "id") : nullptr;
                const auto n = id ? kit::truncatedInt64(*id) : std::nullopt;
                // One entry without a usable id empties the result, including the entries already
                // read. A missing name does not: it becomes "null".
                if (!n) return std::vector<OrgChoice>{};
                out.push_back(OrgChoice{*n, textForm(o, "name")});
            }
            return out;
        },
        std::vector<OrgChoice>{});
}

} // namespace sarn
