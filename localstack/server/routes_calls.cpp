// The side server's call routes that hand out room access: a token for the room of a one-to-one
// call and for the room of a group's call, with the room server's URL.

#include "localstack/server/server.h"

#include <QRegularExpression>
#include <QUrl>

namespace localstack {

namespace {

using A = HttpFront::Auth;

constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxCallId = 64;

std::string requireName(const Json &body) {
    auto v = textAt(body, "name");
    if (!v) throw HttpError(400, "name missing");
    if (v->size() > kMaxName) throw HttpError(400, "name too long");
    return *v;
}

// Room names travel in the URL path: letters, digits, '-' and '_' only.
bool plainId(const std::string &id, std::size_t max) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return !id.empty() && id.size() <= max && pattern.match(QString::fromStdString(id)).hasMatch();
}

std::string roomUrl(const ServerContext &ctx, const std::string &room) {
    return (ctx.roomsUrl + QStringLiteral("/rooms/") +
            QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(room))))
        .toStdString();
}

std::string mint(ServerContext &ctx, const HttpRequest &r, const std::string &room,
                 const std::string &name) {
    RoomClaims claims;
    claims.room = room;
    claims.identity = r.userID.toStdString();
    claims.name = name;
    claims.expiresAt = ctx.now() / 1000 + kRoomTokenLifetimeSeconds;
    return ctx.roomSigner->sign(claims);
}

// A one-to-one call: the caller picks the call id, both ends ask for a token of its room.
HttpReply callToken(ServerContext &ctx, HttpRequest &r) {
    const Json body = r.json();
    const auto callId = textAt(body, "room");
    if (!callId || !plainId(*callId, kMaxCallId)) throw HttpError(400, "room invalid");
    const std::string name = requireName(body);
    const std::string room = "call_" + *callId;
    return HttpReply::json(200,
                           Json{{"token", mint(ctx, r, room, name)}, {"url", roomUrl(ctx, room)}});
}

// A group's call: only members of the group get into its room.
HttpReply gcallToken(ServerContext &ctx, HttpRequest &r) {
    const Json body = r.json();
    const auto groupID = textAt(body, "groupID");
    if (!groupID || !plainId(*groupID, kMaxCallId)) throw HttpError(400, "groupID invalid");
    const std::string name = requireName(body);
    const bool member =
        ctx.db
            .scalar(QStringLiteral("SELECT 1 FROM group_members m JOIN groups_ g ON g.group_id "
                                   "= m.group_id WHERE m.group_id = ? AND m.user_id = ? AND "
                                   "g.status = 0"),
                    {QString::fromStdString(*groupID), r.userID})
            .isValid();
    if (!member) throw HttpError(403, "not a member of the group");
    const std::string room = "gcall_" + *groupID;
    return HttpReply::json(200, Json{{"callId", room},
                                     {"media", "audio"},
                                     {"url", roomUrl(ctx, room)},
                                     {"token", mint(ctx, r, room, name)}});
}

} // namespace

void addCallRoutes(HttpFront &http, ServerContext &ctx) {
    const auto bind = [&ctx](HttpReply (*f)(ServerContext &, HttpRequest &)) {
        return [&ctx, f](HttpRequest &r) { return f(ctx, r); };
    };
    http.route("POST", QStringLiteral("/v1/call/token"), A::bearer, bind(callToken));
    http.route("POST", QStringLiteral("/v1/gcall/token"), A::bearer, bind(gcallToken));
}

} // namespace localstack
