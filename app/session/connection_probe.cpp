#include "app/session/connection_probe.h"

#include "app/config.h"
#include "app/session/auth_errors.h"
#include "kit/clock.h"
#include "kit/value.h"
#include "platform/http_client.h"
#include "platform/net_probe.h"

#include <QRandomGenerator>
#include <QUrl>

#include <array>
#include <cmath>

namespace sarn {

namespace {

// A server of the build: its step label and its address (from Config).
struct Server {
    const char *label;
    QUrl url;

    QString host() const { return url.host(); }
    bool secure() const {
        return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss");
    }
    quint16 port() const { return static_cast<quint16>(url.port(secure() ? 443 : 80)); }
};

std::array<Server, 4> servers() {
    return {{{"api", QUrl(Config::imApi())},
             {"ws", QUrl(Config::imWs())},
             {"chat", QUrl(Config::chatApi())},
             {"tr", QUrl(Config::translatorApi())}}};
}

QString lookupDetail(const QList<QHostAddress> &addresses) {
    int v4 = 0;
    int v6 = 0;
    QString first;
    for (const auto &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            if (v4++ == 0) first = a.toString();
        } else {
            ++v6;
        }
    }
    QString out = QStringLiteral("A=") + QString::number(v4);
    if (!first.isEmpty()) out += QChar('(') + first + QChar(')');
    return out + QStringLiteral(" AAAA=") + QString::number(v6);
}

struct StepRun {
    std::vector<ProbeStep> *steps;
    const std::function<void(const ProbeStep &)> *onStep;

    void finish(ProbeStep step) const {
        if (*onStep) (*onStep)(step);
        steps->push_back(std::move(step));
    }
};

} // namespace

QString ProbeStep::line() const {
    QString out = name + QChar(' ') + result;
    if (detail) out += QChar(' ') + *detail;
    if (ms) out += QChar(' ') + QString::number(*ms) + QStringLiteral("ms");
    return out;
}

QString ConnectionProbe::failureDetail(const std::exception &error) {
    if (dynamic_cast<const kit::TimeoutError *>(&error)) return QStringLiteral("timeout");
    if (dynamic_cast<const platform::TlsException *>(&error)) return QStringLiteral("tls");
    if (auto s = dynamic_cast<const platform::SocketException *>(&error)) {
        const QString os = QString::fromStdString(s->osMessage());
        const bool dns = QString::fromStdString(s->message()).contains(QLatin1String("lookup")) ||
                         os.contains(QLatin1String("nodename")) ||
                         os.contains(QLatin1String("No address"));
        QString out = dns ? QStringLiteral("dns") : QStringLiteral("socket");
        if (s->osErrorCode()) out += QChar('(') + QString::number(*s->osErrorCode()) + QChar(')');
        return out;
    }
    if (dynamic_cast<const platform::HttpProtocolException *>(&error))
        return QStringLiteral("http");
    return QStringLiteral("other:") + QString::fromStdString(typeNameOf(error));
}

QString ConnectionProbe::httpDetail(int status, const QByteArray &body) {
    const QString text = QString::fromUtf8(body).left(400);
    QString kind;
    try {
        const kit::Value v = kit::Value::parse(text.toStdString());
        auto it = v.is_object() ? v.find("errCode") : v.end();
        const auto code = v.is_object() && it != v.end() ? kit::truncatedInt64(*it) : std::nullopt;
        if (code) kind = QStringLiteral("json errCode=") + QString::number(*code);
    } catch (const std::exception &) {
    }
    if (kind.isEmpty()) {
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QChar('<')))
            kind = QStringLiteral("html");
        else
            kind = text.isEmpty() ? QStringLiteral("empty") : QStringLiteral("text");
    }
    return QStringLiteral("http=") + QString::number(status) + QChar(' ') + kind;
}

kit::Task<std::vector<ProbeStep>>
ConnectionProbe::run(std::function<void(const ProbeStep &)> onStep) {
    std::vector<ProbeStep> steps;
    const StepRun out{&steps, &onStep};
    auto &clock = kit::Clock::I();
    const auto hosts = servers();

    for (const Server &server : hosts) {
        const std::int64_t start = clock.monotonic();
        ProbeStep step{QStringLiteral("dns:") + QLatin1String(server.label), {}, {}, {}};
        try {
            auto t = platform::NetProbe::lookup(server.host(), timeout);
            const QList<QHostAddress> addresses = co_await std::move(t);
            step.result = QStringLiteral("ok");
            step.detail = lookupDetail(addresses);
        } catch (const std::exception &e) {
            step.result = QStringLiteral("fail");
            step.detail = failureDetail(e);
        }
        step.ms = clock.monotonic() - start;
        out.finish(std::move(step));
    }

    for (const Server &server : hosts) {
        const std::int64_t start = clock.monotonic();
        ProbeStep step{QStringLiteral("tls:") + QLatin1String(server.label), {}, {}, {}};
        try {
            if (server.secure()) {
                auto t = platform::NetProbe::tlsHandshake(server.host(), server.port(), timeout);
                co_await std::move(t);
            } else {
                auto t = platform::NetProbe::connect(server.host(), server.port(), timeout);
                co_await std::move(t);
                step.detail = QStringLiteral("plain");
            }
            step.result = QStringLiteral("ok");
        } catch (const std::exception &e) {
            step.result = QStringLiteral("fail");
            step.detail = failureDetail(e);
        }
        step.ms = clock.monotonic() - start;
        out.finish(std::move(step));
    }

    const QByteArray key = [] {
        QByteArray bytes(16, '\0');
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        return bytes.toBase64();
    }();
    QString wsUrl = Config::imWs();
    if (wsUrl.startsWith(QLatin1String("wss:")))
        wsUrl = QStringLiteral("https:") + wsUrl.mid(4);
    else if (wsUrl.startsWith(QLatin1String("ws:")))
        wsUrl = QStringLiteral("http:") + wsUrl.mid(3);

    struct HttpStep {
        const char *name;
        QByteArray method;
        QString url;
        platform::HttpHeaders headers;
        QByteArray body;
    };
    const std::vector<HttpStep> httpSteps = {
        {"healthz", "GET", Config::translatorApi() + QStringLiteral("/healthz"), {}, {}},
        {"api-json",
         "POST",
         Config::imApi() + QStringLiteral("/user/get_users_info"),
         {{"Content-Type", "application/json"}},
         "{}"},
        {"chat-json",
         "POST",
         Config::chatApi() + QStringLiteral("/account/login"),
         {{"Content-Type", "application/json"}},
         "{}"},
        {"ws-upgrade",
         "GET",
         wsUrl,
         {{"Connection", "Upgrade"},
          {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"},
          {"Sec-WebSocket-Key", key}},
         {}},
    };
    for (const auto &h : httpSteps) {
        const std::int64_t start = clock.monotonic();
        ProbeStep step{QString::fromLatin1(h.name), {}, {}, {}};
        try {
            auto t = platform::NetProbe::rawHttp(h.method, QUrl(h.url), h.headers, h.body, timeout);
            const platform::HttpResponse response = co_await std::move(t);
            step.result = QStringLiteral("ok");
            step.detail = httpDetail(response.status, response.body);
        } catch (const std::exception &e) {
            step.result = QStringLiteral("fail");
            step.detail = failureDetail(e);
        }
        step.ms = clock.monotonic() - start;
        out.finish(std::move(step));
    }
    co_return steps;
}

} // namespace sarn
