#pragma once

// The frames of the local IM gateway (one WebSocket per signed-in client, text frames of JSON):
//
//   client → server  {"id": <int>, "op": "<IM method>", "args": {...}}
//   server → client  {"id": <int>, "ok": true, "data": <value>}
//                    {"id": <int>, "ok": false, "code": <int>, "msg": "<text>"}
//                    {"push": "<event>", ...}                    (no id)
//
// The socket is opened as ws://host:port/im?token=<IM token>&userID=<id>; a token that does not
// prove that user is refused with the close code below and the IM error code as the reason.

namespace localstack::gateway {

inline constexpr char kPath[] = "/im";

// Pushes.
inline constexpr char kPushMessage[] = "message";             // "message": record
inline constexpr char kPushConversations[] = "conversations"; // "list": records, "total": int
inline constexpr char kPushReadReceipt[] = "readReceipt";     // "list": receipt records
inline constexpr char kPushRevoked[] = "revoked";             // "info": revoke record
inline constexpr char kPushGroup[] = "group"; // "kind": added|changed|deleted, "group"
inline constexpr char kPushSelf[] = "self";   // "user": own record
inline constexpr char kPushKicked[] = "kicked";

// Close code of a refused or replaced connection (the private-use range of RFC 6455).
inline constexpr int kCloseRefused = 4001;
inline constexpr int kCloseKicked = 4002;

} // namespace localstack::gateway

// The IM error codes the local stack answers with (the values the app classifies).
namespace localstack::imcodes {
inline constexpr int kTokenExpired = 1501;
inline constexpr int kTokenInvalid = 1502;
inline constexpr int kTokenMalformed = 1503;
inline constexpr int kKicked = 1506;
inline constexpr int kTokenNotMatching = 1507;
inline constexpr int kNetwork = 10000;
inline constexpr int kArgs = 1001;
inline constexpr int kNoPermission = 1002;
inline constexpr int kNotFound = 1004;
inline constexpr int kBlocked = 1301;
inline constexpr int kNotSignedIn = 10005;
} // namespace localstack::imcodes
