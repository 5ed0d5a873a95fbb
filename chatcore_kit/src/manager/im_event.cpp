/*
 * Decodes the IM core's events and passes them to the listeners kept by the IMManager.
 * findImEventHandler looks up a pair of listener name and event type in a fixed table and yields a
 * handler, to be called with the manager and an ImEvent wrapped round the arguments. The handler
 * reads the payload through ImEvent's checked readers, which throw FormatError on a wrong shape,
 * then fetches the listener and invokes it. Some events have no listener to reach, and their
 * handlers stop after decoding.
 */
#include "chatcore_kit/src/manager/im_event.h"

#include "chatcore_kit/src/manager/im_manager.h"
#include "chatcore_kit/src/models/friend_info.h"
#include "chatcore_kit/src/models/input_status_changed_data.h"
#include "chatcore_kit/src/models/message_notices.h"

#include <QDebug>

#include <limits>
#include <map>
#include <utility>

namespace chatcore {

namespace {

// Tells whether a number fits std::int64_t. A signed integer always does, while an unsigned one
// passes only up to 9223372036854775807; 9223372036854775808 is refused, as converting it would
// give a negative number. A fraction such as 3.5 fails both tests.
bool isInt64(const kit::Value &v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return true;
    return v.is_number_unsigned() &&
           v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
}

} // namespace

ImEvent::ImEvent(const std::string &method, const kit::Value &arguments)
    : _method(method), _args(arguments) {
    // Checked once at construction, so the readers below can search `_args` as a map without
    // testing it again.
    if (!_args.is_object()) throw kit::FormatError(method + ": arguments are not a map");
}

// An absent or non-text type gives an empty string, not an exception, so where() can still compose
// an error message for such an event.
std::string ImEvent::type() const {
    auto it = _args.find("type");
    if (it == _args.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Returns a reference into the event's arguments, not a copy. A missing "data" comes back from
// field() as null and so fails the same test as a text or a list.
const kit::Value &ImEvent::dataMap() const {
    const kit::Value &d = field(_args, "data");
    if (!d.is_object()) throw kit::FormatError(where("data") + " is not a map");
    return d;
}

// The value is passed in already looked up, and `key` serves only to name it in the error. Null,
// which is also how field() reports an absent key, gives nullopt; a value of another kind throws,
// so it cannot pass for a missing one.
std::optional<std::int64_t> ImEvent::optInteger(const kit::Value &v, const char *key) const {
    if (v.is_null()) return std::nullopt;
    if (!isInt64(v)) throw kit::FormatError(where(key) + " is not an integer");
    return v.get<std::int64_t>();
}

// Builds on optInteger, so the two failures stay apart: a wrong kind "is not an integer", while
// null or an absent key "is missing".
std::int64_t ImEvent::integer(const kit::Value &v, const char *key) const {
    auto n = optInteger(v, key);
    if (!n) throw kit::FormatError(where(key) + " is missing");
    return *n;
}

// Nothing is converted: the number 42 throws, and the text "42" is accepted.
std::optional<std::string> ImEvent::optText(const kit::Value &v, const char *key) const {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw kit::FormatError(where(key) + " is not a text");
    return v.get<std::string>();
}

std::string ImEvent::text(const kit::Value &v, const char *key) const {
    auto s = optText(v, key);
    if (!s) throw kit::FormatError(where(key) + " is missing");
    return *s;
}

// Accepts only true and false; 0, 1 and the text "true" throw.
std::optional<bool> ImEvent::optFlag(const kit::Value &v, const char *key) const {
    if (v.is_null()) return std::nullopt;
    if (!v.is_boolean()) throw kit::FormatError(where(key) + " is not a flag");
    return v.get<bool>();
}

const kit::Value &ImEvent::field(const kit::Value &map, const char *key) {
    // Static, because a missing key is answered by reference and a local null would be gone when
    // the function returns.
    static const kit::Value null;
    auto it = map.find(key);
    return it == map.end() ? null : *it;
}

// Starts the error texts. With the method "conversationListener" and the type
// "onSyncServerFinish", a payload of 1 is reported as "conversationListener onSyncServerFinish
// data is not a flag".
std::string ImEvent::where(const char *key) const { return _method + " " + type() + " " + key; }

namespace {

// Every handler decodes the payload first and only then asks for the listener, so a bad payload
// is reported as such even while no listener is set.
template <class L> const L &require(const std::optional<L> &listener, const ImEvent &ev) {
    // A missing listener is an error, whereas a listener with an unset slot just ignores the
    // event. The returned reference points into the manager's optional, so it holds only until
    // that listener is replaced.
    if (!listener) throw kit::StateError(ev.method() + ": no listener is set");
    return *listener;
}

// Decodes the record in "data" and drops it.
template <class R> void decodeOnly(IMManager &, const ImEvent &ev) {
    ev.record<R>(ev.data(), "data");
}

// Adapts a listener method without arguments to the handler signature. The handler reads no
// payload, so it asks for the listener straight away. The closure outlives this function in the
// static table, which is why it captures the member pointer by value.
ImEventHandler connection(void (OnConnectListener::*call)() const) {
    return [call](IMManager &m, const ImEvent &ev) { (require(m._connectListener, ev).*call)(); };
}

void connectFailed(IMManager &m, const ImEvent &ev) {
    // Code and text are read through beside(), unlike the payloads below, which come from data()
    // or dataMap(). Either may be null and then reaches the listener as nullopt.
    auto code = ev.optInteger(ev.beside("errCode"), "errCode");
    auto msg = ev.optText(ev.beside("errMsg"), "errMsg");
    require(m._connectListener, ev).connectFailed(code, msg);
}

// A message in the "message" field of the data map; without `call` it is decoded only.
ImEventHandler message(void (OnAdvancedMsgListener::*call)(const Message &) const) {
    return [call](IMManager &m, const ImEvent &ev) {
        auto msg = ev.record<Message>(ImEvent::field(ev.dataMap(), "message"), "message");
        // A null `call` skips require() as well, so onMsgDeleted is handled even while no message
        // listener is set.
        if (call) (require(m.messageManager.msgListener, ev).*call)(msg);
    };
}

// The notice sits one level down, under its own key in the data map, so the map is checked before
// the record is decoded.
void messageRevoked(IMManager &m, const ImEvent &ev) {
    const kit::Value &d = ev.dataMap();
    auto info = ev.record<RevokedInfo>(ImEvent::field(d, "messageRevoked"), "messageRevoked");
    require(m.messageManager.msgListener, ev).newRecvMessageRevoked(info);
}

void c2cReadReceipt(IMManager &m, const ImEvent &ev) {
    const kit::Value &d = ev.dataMap();
    auto list = ev.records<ReadReceiptInfo>(ImEvent::field(d, "msgReceiptList"), "msgReceiptList");
    require(m.messageManager.msgListener, ev).recvC2CReadReceipt(list);
}

ImEventHandler
conversations(void (OnConversationListener::*call)(const std::vector<ConversationInfo> &) const) {
    return [call](IMManager &m, const ImEvent &ev) {
        // The list is read from "data" itself, so dataMap(), which accepts only a map, is not
        // used.
        auto list = ev.records<ConversationInfo>(ev.data(), "data");
        (require(m.conversationManager.listener, ev).*call)(list);
    };
}

void totalUnread(IMManager &m, const ImEvent &ev) {
    // Null counts as 0, but a text or a fraction still throws. The listener receives that 0 as an
    // ordinary total.
    auto total = ev.optInteger(ev.data(), "data").value_or(0);
    require(m.conversationManager.listener, ev).totalUnreadMessageCountChanged(total);
}

void syncFinished(IMManager &m, const ImEvent &ev) {
    auto flag = ev.optFlag(ev.data(), "data");
    require(m.conversationManager.listener, ev).syncServerFinish(flag);
}

// Writes the flag to the log and asks for no listener, so a function stored in onSyncServerStart
// is not run by this event.
void syncStarted(IMManager &, const ImEvent &ev) {
    auto flag = ev.optFlag(ev.data(), "data");
    qInfo().noquote() << "onSyncServerStart:" << (flag ? (*flag ? "true" : "false") : "null");
}

ImEventHandler group(void (OnGroupListener::*call)(const GroupInfo &) const) {
    return [call](IMManager &m, const ImEvent &ev) {
        auto info = ev.record<GroupInfo>(ev.data(), "data");
        (require(m.groupManager.listener, ev).*call)(info);
    };
}

// Checks kinds only and drops the values. Both fields may be null or absent, but a numeric
// clientMsgID or a text progress throws.
void sendProgress(IMManager &, const ImEvent &ev) {
    const kit::Value &d = ev.dataMap();
    ev.optText(ImEvent::field(d, "clientMsgID"), "clientMsgID");
    ev.optInteger(ImEvent::field(d, "progress"), "progress");
}

// Both numbers are required: integer() throws on null or an absent key, where sendProgress would
// accept it.
void uploadLogsProgress(IMManager &, const ImEvent &ev) {
    const kit::Value &d = ev.dataMap();
    ev.integer(ImEvent::field(d, "size"), "size");
    ev.integer(ImEvent::field(d, "current"), "current");
}

// An upload event's required fields in its data map, each a text or an integer.
struct UploadField {
    // Points at a string literal in the table below. The text is not copied, so it must live as
    // long as the table.
    const char *key;
    bool text;
};
// Moves the list into the closure, which the static table then keeps. Fields are checked in the
// order listed and the first bad one throws: for {"id", true}, {"size", false}, a numeric id is
// reported before size is looked at. The values are then dropped.
ImEventHandler uploadFields(std::vector<UploadField> fields) {
    return [fields = std::move(fields)](IMManager &, const ImEvent &ev) {
        const kit::Value &d = ev.dataMap();
        for (const auto &f : fields) {
            if (f.text)
                ev.text(ImEvent::field(d, f.key), f.key);
            else
                ev.integer(ImEvent::field(d, f.key), f.key);
        }
    };
}

void selfInfoUpdated(IMManager &m, const ImEvent &ev) {
    auto info = ev.record<UserInfo>(ev.data(), "data");
    // Stored before the listener is required, so the manager's own record is current even when
    // require() then throws. A payload that fails to decode leaves the old record in place.
    m.userInfo = info;
    const auto &l = require(m.userManager.listener, ev);
    // OnUserListener has no forwarding methods that skip an unset slot, so the std::function is
    // tested here.
    if (l.onSelfInfoUpdated) l.onSelfInfoUpdated(info);
}

void userStatusChanged(IMManager &m, const ImEvent &ev) {
    auto status = ev.record<UserStatusInfo>(ev.data(), "data");
    const auto &l = require(m.userManager.listener, ev);
    if (l.onUserStatusChanged) l.onUserStatusChanged(status);
}

// Takes a pointer to the data member that holds the function, not to a method, so one factory
// serves the add, delete and update slots. Their payload is passed on as text, without parsing it.
ImEventHandler userCommand(std::function<void(const std::string &)> OnUserListener::*slot) {
    return [slot](IMManager &m, const ImEvent &ev) {
        auto text = ev.text(ev.data(), "data");
        // The call binds tighter than `.*`, so the slot is picked from the listener that require()
        // returns, and the stored function is used by reference, not copied.
        const auto &s = require(m.userManager.listener, ev).*slot;
        if (s) s(text);
    };
}

// R ties the payload to the slot: record<R> decodes the very type the slot accepts, so a table
// entry pairing FriendInfo with onBlackAdded would not compile.
template <class R>
ImEventHandler friendship(std::function<void(const R &)> OnFriendshipListener::*slot) {
    return [slot](IMManager &m, const ImEvent &ev) {
        auto info = ev.record<R>(ev.data(), "data");
        const auto &s = require(m.friendshipManager.listener, ev).*slot;
        if (s) s(info);
    };
}

using Key = std::pair<std::string_view, std::string_view>;
using L = OnFriendshipListener;

// Built on the first call and only read afterwards. The keys are string_views over literals, so an
// entry must not be keyed by a temporary string. Both halves of the key matter: onRecvNewMessage
// under advancedMsgListener reaches a listener, while the same type under listenerForService is
// only decoded. Of two entries with equal keys the map would keep just one, without an error, so a
// new event needs a pair not yet listed.
const std::map<Key, ImEventHandler> &handlers() {
    static const std::map<Key, ImEventHandler> table = {
        {{"connectListener", "onConnectFailed"}, connectFailed},
        {{"connectListener", "onConnecting"}, connection(&OnConnectListener::connecting)},
        {{"connectListener", "onConnectSuccess"}, connection(&OnConnectListener::connectSuccess)},
        {{"connectListener", "onKickedOffline"}, connection(&OnConnectListener::kickedOffline)},
        {{"connectListener", "onUserTokenExpired"},
         connection(&OnConnectListener::userTokenExpired)},
        {{"connectListener", "onUserTokenInvalid"},
         connection(&OnConnectListener::userTokenInvalid)},

        {{"advancedMsgListener", "onNewRecvMessageRevoked"}, messageRevoked},
        {{"advancedMsgListener", "onRecvC2CReadReceipt"}, c2cReadReceipt},
        {{"advancedMsgListener", "onRecvNewMessage"},
         message(&OnAdvancedMsgListener::recvNewMessage)},
        {{"advancedMsgListener", "onRecvOfflineNewMessage"},
         message(&OnAdvancedMsgListener::recvOfflineNewMessage)},
        {{"advancedMsgListener", "onRecvOnlineOnlyMessage"},
         message(&OnAdvancedMsgListener::recvOnlineOnlyMessage)},
        {{"advancedMsgListener", "onMsgDeleted"}, message(nullptr)},

        {{"conversationListener", "onConversationChanged"},
         conversations(&OnConversationListener::conversationChanged)},
        {{"conversationListener", "onNewConversation"},
         conversations(&OnConversationListener::newConversation)},
        {{"conversationListener", "onTotalUnreadMessageCountChanged"}, totalUnread},
        {{"conversationListener", "onSyncServerFinish"}, syncFinished},
        {{"conversationListener", "onSyncServerStart"}, syncStarted},
        {{"conversationListener", "onSyncServerProgress"},
         [](IMManager &, const ImEvent &ev) { ev.optInteger(ev.data(), "data"); }},
        {{"conversationListener", "onSyncServerFailed"},
         [](IMManager &, const ImEvent &ev) { ev.optFlag(ev.data(), "data"); }},
        {{"conversationListener", "onConversationUserInputStatusChanged"},
         decodeOnly<InputStatusChangedData>},

        {{"groupListener", "onGroupInfoChanged"}, group(&OnGroupListener::groupInfoChanged)},
        {{"groupListener", "onJoinedGroupAdded"}, group(&OnGroupListener::joinedGroupAdded)},
        {{"groupListener", "onJoinedGroupDeleted"}, group(&OnGroupListener::joinedGroupDeleted)},
        {{"groupListener", "onGroupApplicationAccepted"}, decodeOnly<GroupApplicationInfo>},
        {{"groupListener", "onGroupApplicationAdded"}, decodeOnly<GroupApplicationInfo>},
        {{"groupListener", "onGroupApplicationDeleted"}, decodeOnly<GroupApplicationInfo>},
        {{"groupListener", "onGroupApplicationRejected"}, decodeOnly<GroupApplicationInfo>},
        {{"groupListener", "onGroupDismissed"}, decodeOnly<GroupInfo>},
        {{"groupListener", "onGroupMemberAdded"}, decodeOnly<GroupMembersInfo>},
        {{"groupListener", "onGroupMemberDeleted"}, decodeOnly<GroupMembersInfo>},
        {{"groupListener", "onGroupMemberInfoChanged"}, decodeOnly<GroupMembersInfo>},

        {{"msgSendProgressListener", "onProgress"}, sendProgress},
        {{"customBusinessListener", "onRecvCustomBusinessMessage"},
         [](IMManager &, const ImEvent &ev) { ev.text(ev.data(), "data"); }},

        {{"listenerForService", "onFriendApplicationAccepted"}, decodeOnly<FriendApplicationInfo>},
        {{"listenerForService", "onFriendApplicationAdded"}, decodeOnly<FriendApplicationInfo>},
        {{"listenerForService", "onGroupApplicationAccepted"}, decodeOnly<GroupApplicationInfo>},
        {{"listenerForService", "onGroupApplicationAdded"}, decodeOnly<GroupApplicationInfo>},
        {{"listenerForService", "onRecvNewMessage"}, decodeOnly<Message>},

        {{"uploadLogsListener", "onProgress"}, uploadLogsProgress},

        {{"uploadFileListener", "complete"},
         uploadFields({{"id", true}, {"size", false}, {"url", true}, {"type", false}})},
        {{"uploadFileListener", "hashPartComplete"},
         uploadFields({{"id", true}, {"partHash", true}, {"fileHash", true}})},
        {{"uploadFileListener", "hashPartProgress"},
         uploadFields({{"id", true}, {"index", false}, {"size", false}, {"partHash", true}})},
        {{"uploadFileListener", "open"}, uploadFields({{"id", true}, {"size", false}})},
        {{"uploadFileListener", "partSize"},
         uploadFields({{"id", true}, {"partSize", false}, {"num", false}})},
        {{"uploadFileListener", "uploadProgress"},
         uploadFields(
             {{"id", true}, {"fileSize", false}, {"streamSize", false}, {"storageSize", false}})},
        {{"uploadFileListener", "uploadID"}, uploadFields({{"id", true}, {"uploadID", true}})},
        {{"uploadFileListener", "uploadPartComplete"},
         uploadFields({{"id", true}, {"index", false}, {"partSize", false}, {"partHash", true}})},

        {{"userListener", "onSelfInfoUpdated"}, selfInfoUpdated},
        {{"userListener", "onUserStatusChanged"}, userStatusChanged},
        {{"userListener", "onUserCommandAdd"}, userCommand(&OnUserListener::onUserCommandAdd)},
        {{"userListener", "onUserCommandDelete"},
         userCommand(&OnUserListener::onUserCommandDelete)},
        {{"userListener", "onUserCommandUpdate"},
         userCommand(&OnUserListener::onUserCommandUpdate)},

        {{"friendListener", "onBlackAdded"}, friendship<BlacklistInfo>(&L::onBlackAdded)},
        {{"friendListener", "onBlackDeleted"}, friendship<BlacklistInfo>(&L::onBlackDeleted)},
        {{"friendListener", "onFriendAdded"}, friendship<FriendInfo>(&L::onFriendAdded)},
        {{"friendListener", "onFriendDeleted"}, friendship<FriendInfo>(&L::onFriendDeleted)},
        {{"friendListener", "onFriendInfoChanged"},
         friendship<FriendInfo>(&L::onFriendInfoChanged)},
        {{"friendListener", "onFriendApplicationAccepted"},
         friendship<FriendApplicationInfo>(&L::onFriendApplicationAccepted)},
        {{"friendListener", "onFriendApplicationAdded"},
         friendship<FriendApplicationInfo>(&L::onFriendApplicationAdded)},
        {{"friendListener", "onFriendApplicationDeleted"},
         friendship<FriendApplicationInfo>(&L::onFriendApplicationDeleted)},
        {{"friendListener", "onFriendApplicationRejected"},
         friendship<FriendApplicationInfo>(&L::onFriendApplicationRejected)},
    };
    return table;
}

} // namespace

// Both names must match exactly, letter case included; an unknown pair gives nullptr, which the
// caller has to test before calling. A found pointer refers into the static table, so it stays
// valid between events and must not be freed.
const ImEventHandler *findImEventHandler(std::string_view listener, std::string_view type) {
    const auto &table = handlers();
    auto it = table.find(Key(listener, type));
    return it == table.end() ? nullptr : &it->second;
}

} // namespace chatcore
