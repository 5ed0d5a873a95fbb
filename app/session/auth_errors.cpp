/*
 * Judges an exception in steps: the numeric code it may carry, then a failure class, then a short
 * category for logs. A known code decides the class first; otherwise the exception's C++ type
 * does. The forms that take a std::exception_ptr unwrap the error and pass it to the form for a
 * reference, so both judge alike. Nothing here keeps state.
 */
#include "app/session/auth_errors.h"

#include "platform/http_client.h"

#include <QString>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace sarn {

ApiException::ApiException(std::int64_t errCode, std::string message)
    : Exception(std::move(message)), _errCode(errCode) {}

std::string ApiException::toString() const { return "Exception: " + message(); }

std::string nameOf(AuthFailure v) {
    // With no default, a compiler that warns about unhandled enumerators can point out a new one.
    // The return after the switch also covers a value outside the enum.
    switch (v) {
    case AuthFailure::invalidToken:
        return "invalidToken";
    case AuthFailure::kicked:
        return "kicked";
    case AuthFailure::ambiguous:
        return "ambiguous";
    case AuthFailure::transient:
        return "transient";
    case AuthFailure::unknown:
        break;
    }
    return "unknown";
}

std::string nameOf(TokenVerdict v) {
    switch (v) {
    case TokenVerdict::valid:
        return "valid";
    case TokenVerdict::invalid:
        return "invalid";
    case TokenVerdict::kicked:
        return "kicked";
    case TokenVerdict::ambiguous:
        return "ambiguous";
    case TokenVerdict::unreachable:
        break;
    }
    return "unreachable";
}

std::string toString(AuthFailure v) { return "AuthFailure." + nameOf(v); }
std::string toString(TokenVerdict v) { return "TokenVerdict." + nameOf(v); }

namespace authcodes {
bool isInvalid(std::int64_t c) { return c == 1501 || c == 1502 || c == 1503 || c == 1507; }
bool isAmbiguous(std::int64_t c) { return c == 1504 || c == 1505; }
bool isTransient(std::int64_t c) { return c == 10000 || c == 10001 || c == 10003; }
} // namespace authcodes

namespace {

// Rethrowing is how the content of an exception_ptr is reached, so error must not be null. A
// thrown object that is no std::exception is passed on as a plain one: it has no code and is
// classified as unknown. The caught exception may end with its handler, so f must return a value,
// not a reference into it.
template <class F>
auto withException(std::exception_ptr error, F f) -> decltype(f(std::exception())) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return f(e);
    } catch (...) {
        return f(std::exception());
    }
}

// SocketException is not among these; classifyAuthError tests for it separately.
bool isTransportError(const std::exception &e) {
    return dynamic_cast<const kit::TimeoutError *>(&e) ||
           dynamic_cast<const platform::TlsException *>(&e) ||
           dynamic_cast<const platform::WebSocketException *>(&e) ||
           dynamic_cast<const platform::HttpClientException *>(&e) ||
           dynamic_cast<const platform::HttpProtocolException *>(&e);
}

} // namespace

std::optional<std::int64_t> errorCodeOf(const std::exception &error) {
    if (auto p = dynamic_cast<const kit::PlatformException *>(&error)) {
        bool ok = false;
        // Spaces around the number are allowed, but the whole text must be decimal: " 1506 " gives
        // 1506, while "7x" or an empty text gives none.
        const qlonglong code = QString::fromStdString(p->code()).trimmed().toLongLong(&ok, 10);
        if (!ok) return std::nullopt;
        return code;
    }
    if (auto a = dynamic_cast<const ApiException *>(&error)) return a->errCode();
    return std::nullopt;
}

std::optional<std::int64_t> errorCodeOf(std::exception_ptr error) {
    return withException(error, [](const std::exception &e) { return errorCodeOf(e); });
}

AuthFailure classifyAuthError(const std::exception &error) {
    // A code in none of the groups, such as 7 or -1, does not settle the matter: the type tests
    // below still run, and an ApiException carrying it ends as unknown.
    if (auto code = errorCodeOf(error)) {
        if (authcodes::isInvalid(*code)) return AuthFailure::invalidToken;
        if (*code == authcodes::kKicked) return AuthFailure::kicked;
        if (authcodes::isAmbiguous(*code)) return AuthFailure::ambiguous;
        if (authcodes::isTransient(*code)) return AuthFailure::transient;
    }
    if (dynamic_cast<const platform::SocketException *>(&error)) return AuthFailure::transient;
    if (isTransportError(error)) return AuthFailure::transient;
    return AuthFailure::unknown;
}

AuthFailure classifyAuthError(std::exception_ptr error) {
    return withException(error, [](const std::exception &e) { return classifyAuthError(e); });
}

std::string categoryOf(const std::exception &error) {
    switch (classifyAuthError(error)) {
    case AuthFailure::invalidToken:
        return "token_invalid";
    case AuthFailure::kicked:
        return "token_kicked";
    case AuthFailure::ambiguous:
        return "token_ambiguous";
    // An error that is transient by its code alone, such as an ApiException with 10001, matches
    // none of these types and becomes "network", as do the HTTP client's exceptions.
    case AuthFailure::transient:
        if (dynamic_cast<const kit::TimeoutError *>(&error)) return "timeout";
        if (dynamic_cast<const platform::TlsException *>(&error)) return "tls";
        if (dynamic_cast<const platform::SocketException *>(&error)) return "socket";
        if (dynamic_cast<const platform::WebSocketException *>(&error)) return "websocket";
        return "network";
    case AuthFailure::unknown:
        break;
    }
    // An ApiException with code 7 gives "other:ApiException".
    return "other:" + typeNameOf(error);
}

std::string categoryOf(std::exception_ptr error) {
    return withException(error, [](const std::exception &e) { return categoryOf(e); });
}

std::string typeNameOf(const std::exception &error) {
    if (auto k = dynamic_cast<const kit::Exception *>(&error)) return k->typeName();
    const char *mangled = typeid(error).name();
    int status = 0;
    // The demangled text is allocated with malloc and belongs to the caller, hence the copy into
    // out before the free. If demangling fails, the mangled name is used.
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : mangled;
    std::free(plain);
    return out;
}

} // namespace sarn
