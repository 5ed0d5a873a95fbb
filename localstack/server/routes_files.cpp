// Uploads of pictures, videos, voice and files, and their download. Files are stored under
// random ids only; the name the client gave never becomes a path.

#include "localstack/server/server.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

namespace localstack {

namespace {

constexpr int kIdLength = 24;

QString filePath(const ServerContext &ctx, const QString &id) {
    return ctx.dataDir + QStringLiteral("/files/") + id;
}

HttpReply upload(ServerContext &ctx, HttpRequest &r) {
    QString name = r.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    // Only the last part of a path, and nothing that could not stand in a URL segment safely.
    name = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1).trimmed();
    if (name.isEmpty() || name.size() > 200 || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        throw HttpError(400, "file name missing");
    if (r.body.isEmpty()) throw HttpError(400, "empty file");
    const QString id = randomText(kIdLength);
    const QString type = QMimeDatabase().mimeTypeForFileNameAndData(name, r.body).name();
    ctx.db.transact([&] {
        QFile f(filePath(ctx, id));
        if (!f.open(QIODevice::WriteOnly) || f.write(r.body) != r.body.size() || !f.flush())
            throw std::runtime_error("cannot store the upload");
        f.close();
        ctx.db.exec(QStringLiteral("INSERT INTO files (id, owner_id, name, content_type, size, "
                                   "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                    {id, r.userID, name, type, qlonglong(r.body.size()), qlonglong(ctx.now())});
    });
    const QString url = ctx.baseUrl + QStringLiteral("/files/") + id + QLatin1Char('/') +
                        QString::fromLatin1(QUrl::toPercentEncoding(name));
    return HttpReply::json(200, Json{{"url", url.toStdString()},
                                     {"id", id.toStdString()},
                                     {"size", qlonglong(r.body.size())},
                                     {"contentType", type.toStdString()}});
}

// The type a download is served with: pictures, videos, sounds and PDF as stored, which the
// program shows; anything else (pages, scripts, pictures with scripts in them) as plain bytes.
QByteArray servedType(const QString &stored) {
    static const QRegularExpression shown(
        QStringLiteral("^(image/(png|jpeg|gif|webp|bmp)|video/[a-z0-9.+-]+|audio/[a-z0-9.+-]+|"
                       "application/pdf)$"));
    return shown.match(stored).hasMatch() ? stored.toLatin1()
                                          : QByteArrayLiteral("application/octet-stream");
}

HttpReply download(ServerContext &ctx, HttpRequest &r) {
    static const QRegularExpression idForm(QStringLiteral("^[A-Za-z0-9]{%1}$").arg(kIdLength));
    const QString id = r.params.value(0);
    if (!idForm.match(id).hasMatch()) throw HttpError(404, "not found");
    QSqlQuery q =
        ctx.db.exec(QStringLiteral("SELECT content_type, name FROM files WHERE id = ?"), {id});
    if (!q.next()) throw HttpError(404, "not found");
    QFile f(filePath(ctx, id));
    if (!f.open(QIODevice::ReadOnly)) throw HttpError(404, "not found");
    // Never shown by a browser as a page of this server's origin: saved, under its name, with
    // the type as sent.
    const QByteArray name = QUrl::toPercentEncoding(q.value(1).toString());
    return HttpReply{200,
                     f.readAll(),
                     servedType(q.value(0).toString()),
                     {{"X-Content-Type-Options", "nosniff"},
                      {"Content-Disposition", "attachment; filename*=UTF-8''" + name}}};
}

} // namespace

void addFileRoutes(HttpFront &http, ServerContext &ctx) {
    http.route("PUT", QStringLiteral("/v1/files"), HttpFront::Auth::bearer,
               [&ctx](HttpRequest &r) { return upload(ctx, r); });
    http.route("GET", QStringLiteral("/files/{}/{}"), HttpFront::Auth::none,
               [&ctx](HttpRequest &r) { return download(ctx, r); });
}

} // namespace localstack
