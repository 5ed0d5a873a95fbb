/*
 * Reduces an exception to one fixed sentence and passes that through `tl`. `pick` goes from the
 * firmest evidence to the weakest: the code and text of a platform exception, then the exception's
 * type, then words found in its description. Whatever nothing recognises ends as kFailed.
 */
#include "app/session/friendly_error.h"

#include "app/l10n/l10n.h"
#include "app/session/auth_errors.h"
#include "platform/http_client.h"

#include <QRegularExpression>

namespace sarn {

namespace {

const char *const kKicked = "账号已在其他设备登录，请重新登录";
const char *const kExpired = "登录已失效，请重新登录";
const char *const kNetwork = "网络不通，请稍后再试";
const char *const kUnavailable = "服务暂时不可用，请稍后再试";
const char *const kWrongAccount = "账号或密码不正确";
const char *const kDisabled = "账号已停用，请联系管理员";
const char *const kFailed = "操作失败，请稍后再试";

const char *forPlatformError(const kit::PlatformException &p) {
    const QString codeText = QString::fromStdString(p.code()).trimmed();
    bool ok = false;
    // `ok` stays false for empty, non-numeric or overflowing text, and the checks below split on
    // it: a numeric code is judged by its value, other codes by words.
    const qlonglong code = codeText.toLongLong(&ok, 10);
    const QString s = (QString::fromStdString(p.code()) + QChar(' ') +
                       QString::fromStdString(p.platformMessage().value_or("")))
                          .toLower();
    // This comes first because the word counts even beside a numeric code that means something
    // else.
    if ((ok && code == authcodes::kKicked) || s.contains(QLatin1String("kicked"))) return kKicked;
    if (ok && (authcodes::isInvalid(code) || authcodes::isAmbiguous(code))) return kExpired;
    if (ok && authcodes::isTransient(code)) return kNetwork;
    if (!ok && s.contains(QLatin1String("token"))) return kExpired;
    // An unlisted number stops here, so the word search below serves only non-numeric codes. Code
    // "io" with message "Network down" gives "io network down" and kNetwork; a number unknown to
    // the checks above gives kFailed with the same message.
    if (ok) return kFailed;
    if (s.contains(QLatin1String("network")) || s.contains(QLatin1String("timeout")))
        return kNetwork;
    return kFailed;
}

// `s` must already be lower case, since the patterns are and match case-sensitively. The first
// matching rule wins, so order matters: "503 timeout" is kUnavailable, although the next rule
// knows "timeout" too.
const char *forText(const QString &s) {
    static const struct {
        QRegularExpression re;
        const char *text;
    } rules[] = {
        {QRegularExpression(QStringLiteral("kicked")), kKicked},
        {QRegularExpression(QStringLiteral("mongo|server selection|dial tcp|connection "
                                           "refused|etcd|redis|kafka|econnrefused|502|503|504")),
         kUnavailable},
        {QRegularExpression(QStringLiteral("socketexception|timeout|timed out|failed host "
                                           "lookup|network|connection (reset|closed)")),
         kNetwork},
        {QRegularExpression(QStringLiteral("password|passwd|account.*(not|exist)|not.*exist|no "
                                           "such user|usernotexist|email|phone")),
         kWrongAccount},
        {QRegularExpression(QStringLiteral("forbid|blocked|disabled|banned|frozen")), kDisabled},
    };
    for (const auto &rule : rules)
        if (rule.re.match(s).hasMatch()) return rule.text;
    return kFailed;
}

const char *pick(const std::exception &error) {
    if (auto p = dynamic_cast<const kit::PlatformException *>(&error)) return forPlatformError(*p);
    if (dynamic_cast<const platform::SocketException *>(&error) ||
        dynamic_cast<const platform::HttpClientException *>(&error) ||
        dynamic_cast<const platform::HandshakeException *>(&error) ||
        dynamic_cast<const kit::TimeoutError *>(&error))
        return kNetwork;
    return forText(QString::fromStdString(kit::describe(error)).toLower());
}

} // namespace

QString friendlyError(const std::exception &error) { return tl(QString::fromUtf8(pick(error))); }

QString friendlyError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return friendlyError(e);
    } catch (...) {
        // A thrown object outside std::exception offers no type or text to examine.
        return tl(QString::fromUtf8(kFailed));
    }
}

} // namespace sarn
