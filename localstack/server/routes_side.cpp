// The side server's /v1 routes that the app uses: directory, remarks, announcements with read
// reports, portals, translation, consent, status, language, password, account deletion, admin
// sign-on, push, reports and access requests.

#include "localstack/server/server.h"

#include <QRegularExpression>

namespace localstack {

namespace {

using A = HttpFront::Auth;

// A stored answer counts only while its version equals this string. Changing it makes earlier
// answers count as undecided in consentGet and as not given in consented(), and consentPut then
// answers 409 to a client that still sends the old one.
constexpr char kConsentVersion[] = "2025-01";
// Counts the entries of one PUT before empty remarks are dropped, so a remark sent only to be
// removed counts too.
constexpr int kMaxRemarks = 2000;
// The limit requireText applies when its caller gives none, in bytes of UTF-8 and not in
// characters.
constexpr int kMaxText = 20'000;
// Shared by setLang and translate. The comparison is exact, so "EN" or "en-US" is refused where
// "en" passes.
const QStringList kLangs = {QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("th"),
                            QStringLiteral("my"), QStringLiteral("nl")};

// A NULL column becomes an empty string, which is why an announcement whose publisher has no users
// row is sent with the name "".
std::string s(const QVariant &v) { return v.toString().toStdString(); }
QString q(const std::string &v) { return QString::fromStdString(v); }

HttpReply ok() { return HttpReply::json(200, Json{{"ok", true}}); }

// Lengths are bytes of UTF-8: a limit of 2000 holds 2000 ASCII letters but 666 Chinese characters
// of three bytes each. Emptiness is not checked here, so a caller that needs at least one
// character tests for it, as accessRequest does with the name.
std::string requireText(const Json &body, const char *key, std::size_t max = kMaxText) {
    auto v = textAt(body, key);
    if (!v) throw HttpError(400, std::string(key) + " missing");
    if (v->size() > max) throw HttpError(400, std::string(key) + " too long");
    return *v;
}

// Reads the i-th "{}" of the route as a decimal number. Text such as "12x" gets the same 404 as an
// id that does not exist; whether a well-formed id exists is left to the caller.
std::int64_t idParam(const HttpRequest &r, int i = 0) {
    bool ok = false;
    // This local flag hides the function ok() for the rest of the body.
    const qlonglong id = r.params.value(i).toLongLong(&ok);
    if (!ok) throw HttpError(404, "not found");
    return id;
}

// Runs one query for the users, one more for each user's units and one for the unit tree: 8 users
// take 10 queries. User ids are text and sort as text, so "10" comes before "9".
HttpReply directory(ServerContext &ctx, HttpRequest &) {
    Json users = Json::array();
    QSqlQuery u = ctx.db.exec(QStringLiteral("SELECT user_id, nickname, face_url, title FROM "
                                             "users WHERE deleted = 0 ORDER BY user_id"));
    while (u.next()) {
        Json unitIds = Json::array();
        // A query object of its own, so that the outer one keeps its place in the list of users.
        QSqlQuery m = ctx.db.exec(QStringLiteral("SELECT unit_id FROM user_units WHERE user_id "
                                                 "= ? ORDER BY unit_id"),
                                  {u.value(0)});
        while (m.next())
            unitIds.push_back(m.value(0).toLongLong());
        users.push_back(Json{{"userID", s(u.value(0))},
                             {"nickname", s(u.value(1))},
                             {"faceURL", s(u.value(2))},
                             {"title", s(u.value(3))},
                             {"unitIds", std::move(unitIds)}});
    }
    Json units = Json::array();
    QSqlQuery un = ctx.db.exec(QStringLiteral("SELECT id, parent_id, name FROM units ORDER BY id"));
    // A top-level unit is sent with parentId null. Without the isNull test the NULL would be
    // converted to 0 and look like the id of a parent.
    while (un.next())
        units.push_back(
            Json{{"id", un.value(0).toLongLong()},
                 {"parentId", un.value(1).isNull() ? Json() : Json(un.value(1).toLongLong())},
                 {"name", s(un.value(2))}});
    return HttpReply::json(200, Json{{"users", std::move(users)}, {"units", std::move(units)}});
}

HttpReply remarksGet(ServerContext &ctx, HttpRequest &r) {
    // Starts as an object, so a user without remarks gets {} and not null.
    Json out = Json::object();
    QSqlQuery qy = ctx.db.exec(
        QStringLiteral(
            "SELECT target_id, remark FROM remarks WHERE owner_id = ? ORDER BY target_id"),
        {r.userID});
    while (qy.next())
        out[s(qy.value(0))] = s(qy.value(1));
    return HttpReply::json(200, Json{{"remarks", std::move(out)}});
}

// Replaces the caller's whole set of remarks. With a and b stored, sending a new text for a and ""
// for b leaves only a; a target left out of the body is dropped as well.
HttpReply remarksPut(ServerContext &ctx, HttpRequest &r) {
    const Json body = r.json();
    auto it = body.find("remarks");
    if (it == body.end() || !it->is_object()) throw HttpError(400, "remarks missing");
    if (it->size() > kMaxRemarks) throw HttpError(400, "too many remarks");
    // Everything is checked before the first write, so one bad entry refuses the whole request and
    // the stored remarks stay as they were. The is_string test must come first, because
    // get<std::string>() throws on other types.
    for (const auto &[k, v] : it->items())
        if (!v.is_string() || v.get<std::string>().size() > 200 || k.size() > 64)
            throw HttpError(400, "remark invalid");
    // The delete and the inserts share one transaction: if an insert fails, the old remarks are
    // still there.
    ctx.db.transact([&] {
        ctx.db.exec(QStringLiteral("DELETE FROM remarks WHERE owner_id = ?"), {r.userID});
        for (const auto &[k, v] : it->items())
            if (!v.get<std::string>().empty())
                ctx.db.exec(QStringLiteral("INSERT INTO remarks (owner_id, target_id, remark) "
                                           "VALUES (?, ?, ?)"),
                            {r.userID, q(k), q(v.get<std::string>())});
    });
    return ok();
}

// Asks the database on each call, so a change of is_admin takes effect with the next request. An
// unknown user gives an invalid QVariant, which converts to false.
bool isAdmin(ServerContext &ctx, const QString &userID) {
    return ctx.db.scalar(QStringLiteral("SELECT is_admin FROM users WHERE user_id = ?"), {userID})
        .toBool();
}

// Newest first. The LEFT JOIN keeps an announcement whose publisher is not in users, and the bound
// user id makes the EXISTS column tell whether the caller has read it.
HttpReply announcements(ServerContext &ctx, HttpRequest &r) {
    Json list = Json::array();
    QSqlQuery a = ctx.db.exec(
        QStringLiteral("SELECT a.id, a.title, a.body, a.important, a.published_at, a.blocks, "
                       "a.publisher_id, u.nickname, EXISTS (SELECT 1 FROM announcement_reads r "
                       "WHERE r.announcement_id = a.id AND r.user_id = ?) FROM announcements a "
                       "LEFT JOIN users u ON u.user_id = a.publisher_id ORDER BY a.published_at "
                       "DESC"),
        {r.userID});
    // The numbers passed to value() follow the SELECT list: 5 is blocks and 8 the EXISTS result. A
    // column added in the middle shifts those after it.
    while (a.next()) {
        // The column holds JSON as text. If it parses to something other than an array, the client
        // is sent an empty array, so it can rely on the type.
        Json blocks = parseJson(s(a.value(5)));
        list.push_back(Json{{"id", a.value(0).toLongLong()},
                            {"title", s(a.value(1))},
                            {"body", s(a.value(2))},
                            {"important", a.value(3).toBool()},
                            // Kept in milliseconds like every time here; the side server
                            // speaks seconds.
                            {"publishedAt", a.value(4).toLongLong() / 1000},
                            {"read", a.value(8).toBool()},
                            {"blocks", blocks.is_array() ? blocks : Json::array()},
                            {"publisher", {{"id", s(a.value(6))}, {"name", s(a.value(7))}}}});
    }
    return HttpReply::json(200, Json{{"announcements", std::move(list)}});
}

HttpReply announcementRead(ServerContext &ctx, HttpRequest &r) {
    const std::int64_t id = idParam(r);
    // scalar() gives a valid value only when a row was found, so this turns an unknown id into a
    // 404 before anything is written.
    if (!ctx.db.scalar(QStringLiteral("SELECT 1 FROM announcements WHERE id = ?"), {qlonglong(id)})
             .isValid())
        throw HttpError(404, "not found");
    // The primary key is the pair of announcement and user. Reading again hits OR IGNORE, so
    // read_at keeps the time of the first read.
    ctx.db.transact([&] {
        ctx.db.exec(QStringLiteral("INSERT OR IGNORE INTO announcement_reads (announcement_id, "
                                   "user_id, read_at) VALUES (?, ?, ?)"),
                    {qlonglong(id), r.userID, qlonglong(ctx.now())});
    });
    return ok();
}

// Who read an announcement; for administrators.
HttpReply announcementReads(ServerContext &ctx, HttpRequest &r) {
    // Comes before the id is looked at, so others get 403 even for a malformed id.
    if (!isAdmin(ctx, r.userID)) throw HttpError(403, "administrators only");
    const std::int64_t id = idParam(r);
    Json reads = Json::array();
    QSqlQuery qy = ctx.db.exec(QStringLiteral("SELECT user_id, read_at FROM announcement_reads "
                                              "WHERE announcement_id = ? ORDER BY read_at"),
                               {qlonglong(id)});
    while (qy.next())
        reads.push_back(Json{{"userID", s(qy.value(0))}, {"readAt", qy.value(1).toLongLong()}});
    // Accounts not marked deleted, the number the readers are measured against: 3 reads with a
    // total of 8 means three of eight.
    const qlonglong total =
        ctx.db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE deleted = 0")).toLongLong();
    return HttpReply::json(200, Json{{"id", id}, {"total", total}, {"reads", std::move(reads)}});
}

HttpReply portals(ServerContext &ctx, HttpRequest &) {
    Json list = Json::array();
    QSqlQuery p =
        ctx.db.exec(QStringLiteral("SELECT id, title, url, logo FROM portals ORDER BY id"));
    while (p.next())
        list.push_back(Json{{"id", p.value(0).toLongLong()},
                            {"title", s(p.value(1))},
                            {"url", s(p.value(2))},
                            {"logo", s(p.value(3))}});
    return HttpReply::json(200, Json{{"portals", std::move(list)}});
}

HttpReply status(ServerContext &ctx, HttpRequest &r) {
    QSqlQuery u = ctx.db.exec(
        QStringLiteral("SELECT is_admin, must_change FROM users WHERE user_id = ?"), {r.userID});
    // A query starts before its first row; without this step value() would have no row to read
    // from.
    u.next();
    return HttpReply::json(
        200, Json{{"isAdmin", u.value(0).toBool()}, {"mustChangePassword", u.value(1).toBool()}});
}

// The limit of 8 bytes refuses long input early; the list decides what is accepted.
HttpReply setLang(ServerContext &ctx, HttpRequest &r) {
    const QString lang = q(requireText(r.json(), "lang", 8));
    if (!kLangs.contains(lang)) throw HttpError(400, "unknown language");
    ctx.db.transact([&] {
        ctx.db.exec(QStringLiteral("UPDATE users SET lang = ? WHERE user_id = ?"),
                    {lang, r.userID});
    });
    return ok();
}

// The stored hash is made from clientDigestOf(password), not from the password itself.
// changePassword and the seeding take the same two steps, and if one of the three places changes
// alone, correct passwords stop matching. An unknown user gives false.
bool passwordOk(ServerContext &ctx, const QString &userID, const std::string &password) {
    QSqlQuery u = ctx.db.exec(
        QStringLiteral("SELECT pw_salt, pw_hash FROM users WHERE user_id = ?"), {userID});
    if (!u.next()) return false;
    return passwordMatches(clientDigestOf(q(password)),
                           PasswordHash{u.value(0).toByteArray(), u.value(1).toByteArray()});
}

// Proves the old password, stores the new one, revokes the user's tokens and returns a new token
// in one request. The client has to replace its token with imToken, as the one it sent with this
// request is revoked.
HttpReply changePassword(ServerContext &ctx, HttpRequest &r) {
    const Json body = r.json();
    const std::string oldPw = requireText(body, "old", 256);
    const std::string newPw = requireText(body, "new", 256);
    if (!passwordOk(ctx, r.userID, oldPw)) throw HttpError(400, "incorrect password");
    if (newPw.size() < 6) throw HttpError(400, "the new password is too short");
    // Every token issued so far, the caller's included, stops working: whoever held one with the
    // old password holds nothing now. The caller gets a fresh one.
    const QString token = ctx.db.transact([&] {
        const PasswordHash h = hashPassword(clientDigestOf(q(newPw)));
        // Salt and hash are written together, since neither matches anything without the other.
        // Clearing must_change is what makes status stop asking for a new password.
        ctx.db.exec(QStringLiteral("UPDATE users SET pw_salt = ?, pw_hash = ?, must_change = 0 "
                                   "WHERE user_id = ?"),
                    {h.salt, h.hash, r.userID});
        // Must come before the new token is issued. The token carries the generation read after
        // the raise; issued first, it would carry the old one and be revoked along with the rest.
        ctx.im.revokeTokens(r.userID);
        return ctx.tokens.issue(r.userID, ctx.im.tokenGeneration(r.userID), ctx.now());
    });
    // Runs after the transaction, when the new generation is stored. If the transaction throws,
    // this is not reached and open connections stay.
    ctx.gateway.closeRevoked(r.userID);
    return HttpReply::json(200, Json{{"ok", true}, {"imToken", token.toStdString()}});
}

// The row stays, marked deleted, so that messages, group memberships and reads that name the user
// id still have a user to point to. The directory leaves such users out.
HttpReply deleteAccount(ServerContext &ctx, HttpRequest &r) {
    const std::string pw = requireText(r.json(), "password", 256);
    if (!passwordOk(ctx, r.userID, pw)) throw HttpError(401, "incorrect password");
    ctx.db.transact([&] {
        // email and phone are UNIQUE, so setting them to NULL frees both for another account.
        // SQLite lets many rows hold NULL in a UNIQUE column, so deleted accounts do not collide.
        ctx.db.exec(QStringLiteral("UPDATE users SET deleted = 1, email = NULL, phone = NULL WHERE "
                                   "user_id = ?"),
                    {r.userID});
        ctx.im.revokeTokens(r.userID);
    });
    // As in changePassword, after the transaction, so connections are closed only for a deletion
    // that was stored.
    ctx.gateway.closeRevoked(r.userID);
    return ok();
}

HttpReply adminSso(ServerContext &ctx, HttpRequest &r) {
    if (!isAdmin(ctx, r.userID)) throw HttpError(403, "administrators only");
    return HttpReply::json(200, Json{{"code", randomText(24).toStdString()}});
}

HttpReply report(ServerContext &ctx, HttpRequest &r) {
    const Json body = r.json();
    const std::string target = requireText(body, "targetUserID", 64);
    const std::string reason = requireText(body, "reason", 2000);
    // Checked before the insert: the reports table has no foreign key that would tie target_id to
    // a user.
    if (!ctx.im.userExists(q(target))) throw HttpError(404, "no such user");
    ctx.db.transact([&] {
        ctx.db.exec(QStringLiteral("INSERT INTO reports (reporter_id, target_id, reason, "
                                   "created_at) VALUES (?, ?, ?, ?)"),
                    {r.userID, q(target), q(reason), qlonglong(ctx.now())});
    });
    return ok();
}

// The conversation of a message, when `userID` takes part in it.
std::optional<QString> visibleMessage(ServerContext &ctx, const QString &userID,
                                      const QString &serverMsgID) {
    const QVariant conv = ctx.db.scalar(
        QStringLiteral("SELECT conversation_id FROM messages WHERE server_msg_id = ?"),
        {serverMsgID});
    // An unknown message and one in somebody else's conversation give the same empty result, and
    // the callers answer both with the same 404. The caller therefore cannot learn whether a
    // message id exists.
    if (!conv.isValid() || !ctx.im.participants(conv.toString()).contains(userID))
        return std::nullopt;
    return conv.toString();
}

// Maps language to text, for example "nl" to its translation, and gives {} when there is none yet.
Json storedTranslations(ServerContext &ctx, const QString &serverMsgID) {
    Json out = Json::object();
    QSqlQuery t = ctx.db.exec(
        QStringLiteral("SELECT lang, text FROM translations WHERE server_msg_id = ? ORDER BY lang"),
        {serverMsgID});
    while (t.next())
        out[s(t.value(0))] = s(t.value(1));
    return out;
}

// Returns what translate has stored for the message and makes nothing new, so the result may be an
// empty object.
HttpReply translations(ServerContext &ctx, HttpRequest &r) {
    const QString id = r.params.value(0);
    if (!visibleMessage(ctx, r.userID, id)) throw HttpError(404, "not found");
    return HttpReply::json(200, Json{{"translations", storedTranslations(ctx, id)}});
}

bool consented(ServerContext &ctx, const QString &userID) {
    QSqlQuery c = ctx.db.exec(QStringLiteral("SELECT version, accepted FROM consent WHERE "
                                             "user_id = ?"),
                              {userID});
    // Needs a row, the current version and a yes, in that order: value() may only be read once
    // next() has found the row.
    return c.next() && c.value(0).toString() == QLatin1String(kConsentVersion) &&
           c.value(1).toBool();
}

// The text a translation is made of: the message as stored, never a text the caller sends, so
// that no participant can plant what everyone else is served as the message's translation.
// None for a revoked message or one without text.
std::optional<std::string> storedText(ServerContext &ctx, const QString &serverMsgID) {
    QSqlQuery m =
        ctx.db.exec(QStringLiteral("SELECT body, revoked_by FROM messages WHERE server_msg_id = ?"),
                    {serverMsgID});
    // An empty revoked_by means the message still stands; the column is NOT NULL with '' as its
    // default.
    if (!m.next() || !m.value(1).toString().isEmpty()) return std::nullopt;
    const Json body = parseJson(s(m.value(0)));
    // Where each kind of message keeps its text, in the order tried. A new kind with text needs an
    // entry here, or translate answers "nothing to translate" for it.
    const std::pair<const char *, const char *> places[] = {
        {"textElem", "content"},
        {"atTextElem", "text"},
        {"quoteElem", "text"},
        {"advancedTextElem", "text"},
    };
    for (const auto &[elem, key] : places) {
        auto it = body.find(elem);
        if (it == body.end() || !it->is_object()) continue;
        // An element with empty text does not end the search; the next place is tried.
        if (auto t = textAt(*it, key); t && !t->empty()) return t;
    }
    return std::nullopt;
}

// The stand-in translator marks its output instead of translating: "[nl] <text>". The caller's
// "text" is not used.
HttpReply translate(ServerContext &ctx, HttpRequest &r) {
    // The order of the checks decides the answer: a malformed body gives 400, a message the caller
    // may not see 404, missing consent 403, a message without text 404. Someone outside the
    // conversation thus gets 404 whatever their consent says.
    const Json body = r.json();
    const QString id = q(requireText(body, "serverMsgId", 128));
    auto targets = body.find("targets");
    // Five is also the number of known languages. A language named twice passes, and its second
    // insert is ignored.
    if (targets == body.end() || !targets->is_array() || targets->empty() || targets->size() > 5)
        throw HttpError(400, "targets missing");
    QStringList langs;
    for (const auto &t : *targets) {
        if (!t.is_string() || !kLangs.contains(q(t.get<std::string>())))
            throw HttpError(400, "unknown language");
        langs << q(t.get<std::string>());
    }
    if (!visibleMessage(ctx, r.userID, id)) throw HttpError(404, "not found");
    if (!consented(ctx, r.userID)) throw HttpError(403, "translation consent missing");
    const std::optional<std::string> text = storedText(ctx, id);
    if (!text) throw HttpError(404, "nothing to translate");
    // The first translation stored for a message and language stays; OR IGNORE skips later ones.
    // "Hello" for "nl" is stored as "[nl] Hello". Both values go into one arg() call, which fills
    // the places in a single pass, so a "%1" typed in the message remains as it is.
    ctx.db.transact([&] {
        for (const auto &lang : langs)
            ctx.db.exec(QStringLiteral("INSERT OR IGNORE INTO translations (server_msg_id, lang, "
                                       "text) VALUES (?, ?, ?)"),
                        {id, lang, QStringLiteral("[%1] %2").arg(lang, q(*text))});
    });
    // Holds each language stored for the message, also those from earlier requests, not just the
    // targets of this one.
    return HttpReply::json(200, Json{{"translations", storedTranslations(ctx, id)}});
}

HttpReply consentGet(ServerContext &ctx, HttpRequest &r) {
    QSqlQuery c = ctx.db.exec(
        QStringLiteral("SELECT version, accepted FROM consent WHERE user_id = ?"), {r.userID});
    // A refusal is a decision too: it gives decided true and accepted false. No row, or an answer
    // to another version, gives false for both.
    const bool decided = c.next() && c.value(0).toString() == QLatin1String(kConsentVersion);
    return HttpReply::json(200, Json{{"version", kConsentVersion},
                                     {"providers", Json::array({"Sarn local translator"})},
                                     {"decided", decided},
                                     {"accepted", decided && c.value(1).toBool()}});
}

HttpReply consentPut(ServerContext &ctx, HttpRequest &r) {
    const Json body = r.json();
    const auto accepted = flagAt(body, "accepted");
    const std::string version = requireText(body, "version", 32);
    // Tests whether the flag was sent, not its value; an explicit false passes and is stored as a
    // refusal.
    if (!accepted) throw HttpError(400, "accepted missing");
    // The client sends back the version it showed the user, so an answer to an outdated text is
    // not recorded as consent to the current one.
    if (version != kConsentVersion) throw HttpError(409, "consent version changed");
    // user_id is the primary key, so each user has one row and a new answer overwrites the last, a
    // withdrawal included.
    ctx.db.transact([&] {
        ctx.db.exec(QStringLiteral("INSERT INTO consent (user_id, version, accepted) VALUES (?, "
                                   "?, ?) ON CONFLICT(user_id) DO UPDATE SET version = "
                                   "excluded.version, accepted = excluded.accepted"),
                    {r.userID, q(version), int(*accepted)});
    });
    return HttpReply::json(200, Json{{"version", version}, {"accepted", *accepted}});
}

HttpReply accessRequest(ServerContext &ctx, HttpRequest &r) {
    const Json body = r.json();
    const std::string name = requireText(body, "name", 100);
    const std::string email = requireText(body, "email", 200);
    static const QRegularExpression emailForm(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (name.empty()) throw HttpError(400, "name missing");
    if (!emailForm.match(q(email)).hasMatch()) throw HttpError(400, "email invalid");
    // The unit is optional, but one that is given must exist; access_requests.unit_id has no
    // foreign key to enforce it.
    const std::optional<std::int64_t> unit = intAt(body, "unitId");
    if (unit &&
        !ctx.db.scalar(QStringLiteral("SELECT 1 FROM units WHERE id = ?"), {qlonglong(*unit)})
             .isValid())
        throw HttpError(400, "unknown unit");
    ctx.db.transact([&] {
        // org, lang and note are optional for the sender but NOT NULL in the table, so a missing
        // one is stored as "". A missing unit is stored as NULL.
        ctx.db.exec(QStringLiteral("INSERT INTO access_requests (name, email, org, lang, note, "
                                   "unit_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {q(name), q(email), q(textAt(body, "org").value_or("")),
                     q(textAt(body, "lang").value_or("")), q(textAt(body, "note").value_or("")),
                     unit ? QVariant(qlonglong(*unit)) : QVariant(), qlonglong(ctx.now())});
    });
    return ok();
}

HttpReply accessOrgs(ServerContext &ctx, HttpRequest &r) {
    const QString needle = r.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    Json orgs = Json::array();
    // Offers top-level units only. instr() looks for the needle as plain text, so "%" and "_" are
    // ordinary characters here, unlike with LIKE. SQLite's own lower() folds ASCII letters only.
    QSqlQuery u = ctx.db.exec(QStringLiteral("SELECT id, name FROM units WHERE parent_id IS NULL "
                                             "AND instr(lower(name), lower(?)) > 0 ORDER BY id"),
                              {needle});
    while (u.next())
        orgs.push_back(Json{{"id", u.value(0).toLongLong()}, {"name", s(u.value(1))}});
    return HttpReply::json(200, Json{{"orgs", std::move(orgs)}});
}

} // namespace

// Each "{}" in a path reaches the handler through r.params, the first at index 0. ctx is held by
// reference in the handlers, so it must outlive http.
void addSideRoutes(HttpFront &http, ServerContext &ctx) {
    // Turns a plain handler into the one-argument form that route() takes. The inner lambda copies
    // f and refers to the caller's ctx, so it stays valid after bind itself is gone.
    const auto bind = [&ctx](HttpReply (*f)(ServerContext &, HttpRequest &)) {
        return [&ctx, f](HttpRequest &r) { return f(ctx, r); };
    };
    http.route("GET", QStringLiteral("/healthz"), A::none, [](HttpRequest &) { return ok(); });
    http.route("GET", QStringLiteral("/v1/directory"), A::bearer, bind(directory));
    http.route("GET", QStringLiteral("/v1/remarks"), A::bearer, bind(remarksGet));
    http.route("PUT", QStringLiteral("/v1/remarks"), A::bearer, bind(remarksPut));
    http.route("GET", QStringLiteral("/v1/announcements"), A::bearer, bind(announcements));
    http.route("POST", QStringLiteral("/v1/announcements/{}/read"), A::bearer,
               bind(announcementRead));
    http.route("GET", QStringLiteral("/v1/announcements/{}/reads"), A::bearer,
               bind(announcementReads));
    http.route("GET", QStringLiteral("/v1/portals"), A::bearer, bind(portals));
    http.route("GET", QStringLiteral("/v1/me/status"), A::bearer, bind(status));
    http.route("POST", QStringLiteral("/v1/me/lang"), A::bearer, bind(setLang));
    http.route("POST", QStringLiteral("/v1/me/change-password"), A::bearer, bind(changePassword));
    http.route("GET", QStringLiteral("/v1/me/translation-consent"), A::bearer, bind(consentGet));
    http.route("PUT", QStringLiteral("/v1/me/translation-consent"), A::bearer, bind(consentPut));
    http.route("POST", QStringLiteral("/v1/account/delete"), A::bearer, bind(deleteAccount));
    http.route("POST", QStringLiteral("/v1/admin/sso"), A::bearer, bind(adminSso));
    http.route("POST", QStringLiteral("/v1/push/unregister"), A::bearer,
               [](HttpRequest &) { return ok(); });
    http.route("POST", QStringLiteral("/v1/report"), A::bearer, bind(report));
    http.route("GET", QStringLiteral("/v1/messages/{}/translations"), A::bearer,
               bind(translations));
    http.route("POST", QStringLiteral("/v1/translate"), A::bearer, bind(translate));
    // These two take no token, so accessRequest and accessOrgs must not rely on r.userID.
    http.route("POST", QStringLiteral("/v1/access-request"), A::none, bind(accessRequest));
    http.route("GET", QStringLiteral("/v1/access-request/orgs"), A::none, bind(accessOrgs));
}

} // namespace localstack
