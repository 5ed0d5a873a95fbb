#pragma once

#include "app/side_server/directory.h"
#include "kit/task.h"
#include "kit/value.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sarn {

struct CallToken {
    QString token;
    QString url;
};

struct UserStatus {
    bool isAdmin = false;
    bool mustChange = false;
};

// A message translation; `unavailable` means the server will not translate this message.
struct Translation {
    std::optional<QString> text;
    bool unavailable = false;
};

struct OrgChoice {
    std::int64_t id = 0;
    QString name;
};

// "id", "title", "url" and "logo".
using PortalEntry = std::map<QString, QString>;

// The client of the side server. Every operation but `requestAccess` and `accessOrgs` proves
// the user by the IM token ("Authorization: Bearer <token>"). Nothing here throws: a failure
// gives the operation's failure value (false, none, an empty list, a user message text, or a
// group-call reply with "_status" 0). Stateless; each call makes its own request.
class TranslatorApi {
public:
    static kit::Task<bool> setLang(QString token, QString lang);
    static kit::Task<std::optional<kit::Value>> announcements(QString token, QString lang);
    static kit::Task<bool> announcementRead(QString token, std::int64_t id);
    static kit::Task<std::optional<Directory>> directoryFull(QString token);
    static kit::Task<std::optional<std::vector<Member>>> directory(QString token);
    static kit::Task<std::optional<std::map<QString, QString>>> remarksGet(QString token);
    static kit::Task<bool> remarksPut(QString token, std::map<QString, QString> remarks);
    static kit::Task<std::optional<std::vector<PortalEntry>>> portals(QString token);
    static kit::Task<std::optional<UserStatus>> myStatus(QString token);
    static kit::Task<bool> mustChangePassword(QString token);
    // None on success, else the text to show.
    static kit::Task<std::optional<QString>> changePassword(QString token, QString oldPassword,
                                                            QString newPassword);
    static kit::Task<std::optional<QString>> deleteAccount(QString token, QString password);
    static kit::Task<std::optional<QString>> adminSsoCode(QString token);
    static kit::Task<bool> pushUnregister(QString token);
    static kit::Task<bool> report(QString token, QString reason, QString targetUserID);
    static kit::Task<Translation> fetchEx(QString token, QString lang, QString serverMsgId,
                                          QString text, bool cachedOnly = false);
    // The stored translation only; never makes the server translate.
    static kit::Task<std::optional<QString>> fetch(QString token, QString lang, QString serverMsgId,
                                                   QString text);
    static kit::Task<std::optional<CallToken>> callToken(QString token, QString room, QString name);
    static kit::Task<bool> callRing(QString token, QString callId, QString media, QString name,
                                    QString to, QString op = QStringLiteral("ring"));
    static kit::Task<kit::Value> gcallStart(QString token, QString groupID, QString groupName,
                                            std::vector<QString> invited, QString media,
                                            QString name);
    static kit::Task<kit::Value> gcallToken(QString token, QString groupID, QString name);
    static kit::Task<kit::Value> gcallEnd(QString token, QString groupID, QString callId);
    static kit::Task<std::optional<kit::Value>> gcallStatus(QString token, QString groupID);
    static kit::Task<std::optional<QString>> requestAccess(QString email, QString lang,
                                                           QString name, QString note, QString org,
                                                           std::optional<std::int64_t> unitId);
    static kit::Task<std::vector<OrgChoice>> accessOrgs(QString q);

    // True exactly when the reply status is 200.
    static kit::Task<bool> _post(QString path, QString token, kit::Value body);
    // The reply object (an empty body counts as {}) with "_status" set to the HTTP status;
    // {"_status": 0} on any error.
    static kit::Task<kit::Value> _gpost(QString path, QString token, kit::Value body);
};

} // namespace sarn
