#pragma once

#include "kit/errors.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace sarn {

// The account server refused: "Exception: <message>".
class ApiException : public kit::Exception {
public:
    // `errCode` is -1 when the reply carried no number.
    ApiException(std::int64_t errCode, std::string message);
    std::int64_t errCode() const { return _errCode; }
    std::string typeName() const override { return "ApiException"; }
    std::string toString() const override;

private:
    std::int64_t _errCode;
};

// How a sign-in or connection error is judged.
enum class AuthFailure { invalidToken, kicked, ambiguous, transient, unknown };
// What a token probe found.
enum class TokenVerdict { valid, invalid, kicked, ambiguous, unreachable };

// "invalidToken", "valid", …: the value names, as the diagnostics log writes them.
std::string nameOf(AuthFailure v);
std::string nameOf(TokenVerdict v);
// "AuthFailure.invalidToken", "TokenVerdict.valid", …
std::string toString(AuthFailure v);
std::string toString(TokenVerdict v);

// The IM error codes shared by the classification, the token probe and the user texts.
namespace authcodes {
// The token is no longer accepted.
bool isInvalid(std::int64_t code);
// The account was signed in on another device.
constexpr std::int64_t kKicked = 1506;
// The token was refused without proof that the session is over.
bool isAmbiguous(std::int64_t code);
// The IM core failed to reach its servers.
bool isTransient(std::int64_t code);
} // namespace authcodes

// The error's code: the IM core's code text (trimmed, decimal) or the account server's errCode.
std::optional<std::int64_t> errorCodeOf(const std::exception &error);
std::optional<std::int64_t> errorCodeOf(std::exception_ptr error);

AuthFailure classifyAuthError(const std::exception &error);
AuthFailure classifyAuthError(std::exception_ptr error);

// A short text for logs: "token_invalid", "timeout", "tls", "socket", "network",
// "other:<type name>", …
std::string categoryOf(const std::exception &error);
std::string categoryOf(std::exception_ptr error);

// The error's type name: ours by `typeName`, any other by its demangled C++ type.
std::string typeNameOf(const std::exception &error);

} // namespace sarn
