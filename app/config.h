#pragma once

#include <QString>
#include <QUrl>

namespace sarn {

// The endpoints of the service, fixed when the app is built (CMake cache variables SARN_*).
// Every host lies in the base domain: the web site is the base domain itself and the four
// servers are sub-domains of it.
class Config {
public:
    static QString imApi();         // https, no path: IM REST API
    static QString imWs();          // wss, no path: IM WebSocket gateway
    static QString chatApi();       // https, no path: account server
    static QString translatorApi(); // https, no path: side server
    static QString adminUrl();      // the side server's admin console
    static QString privacyUrl();
    static QString termsUrl();
    static QString baseDomain();
    // Sent by registration when the user types no verification code. A build setting, so that
    // no deployment's code lives in the source.
    static QString defaultVerifyCode();

    // Whether a secret (password digest, token) may travel to `url`: https and wss anywhere;
    // plain http and ws only to a loopback host, where the traffic never leaves the machine.
    static bool mayCarrySecrets(const QUrl &url);

    // Whether `url` is served by the service itself, so that the program may fetch it on its own
    // (media a peer names, voice, thumbnails): its origin (scheme, host, port; ws counting as
    // http, wss as https) is that of one of the endpoints or of the web site, or it is https on
    // the base domain or one of its sub-domains.
    static bool isServiceOrigin(const QUrl &url);

    // True in builds made with the local service stack (SARN_LOCAL_STACK): the endpoints are
    // then the loopback server's, and the environment variable SARN_LOCAL_STACK_PORT may move
    // them to another loopback port. Other builds read no environment for their endpoints.
    static bool localStack();

    // `url` with the scheme "https" when it is a plain-http URL whose host is the base domain or
    // one of its sub-domains; any other text comes back unchanged. Never fails.
    static QString secureUrl(const QString &url);

    struct Endpoints {
        QString imApi;
        QString imWs;
        QString chatApi;
        QString translatorApi;
        QString webSite;
        QString baseDomain;
    };
    // The values of the build.
    static Endpoints builtIn();
    // Points the clients at other servers, such as loopback test servers. Only tests call these;
    // the app itself always runs on the values of the build.
    static void setEndpointsForTest(const Endpoints &endpoints);
    static void resetForTest();
};

} // namespace sarn
