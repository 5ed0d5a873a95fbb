// Every IM record as the IM core's replies bring it: the first byte picks the record kind and
// whether a single record or a list is read, the rest is the JSON text of the reply. A record
// that reads must write a JSON form that reads back to the same form (except the public user
// record, which is read from "appManagerLevel" and written with the user records' spelling).

#include "chatcore_kit/src/models/advanced_message.h"
#include "chatcore_kit/src/models/conversation_info.h"
#include "chatcore_kit/src/models/friend_info.h"
#include "chatcore_kit/src/models/group_info.h"
#include "chatcore_kit/src/models/input_status_changed_data.h"
#include "chatcore_kit/src/models/message.h"
#include "chatcore_kit/src/models/message_notices.h"
#include "chatcore_kit/src/models/search_result.h"
#include "chatcore_kit/src/models/user_info.h"
#include "chatcore_kit/src/utils.h"
#include "kit/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

std::string form(const kit::Value &v) {
    return v.dump(-1, ' ', false, kit::Value::error_handler_t::replace);
}

template <class R> void stable(const R &record) {
    if constexpr (std::is_same_v<R, chatcore::PublicUserInfo>) return;
    const kit::Value written = record.toJson();
    const kit::Value again = R::fromJson(written).toJson();
    if (form(again) != form(written)) std::abort();
}

template <class R> void read(bool list, const kit::Value &reply) {
    if (list) {
        for (const R &r : chatcore::Utils::toList<R>(reply))
            stable(r);
    } else {
        stable(chatcore::Utils::toObj<R>(reply));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const bool list = data[0] & 0x80;
    const kit::Value reply(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    using namespace chatcore;
    try {
        switch (data[0] & 0x7f) {
        case 0:
            read<Message>(list, reply);
            break;
        case 1:
            read<ConversationInfo>(list, reply);
            break;
        case 2:
            read<GroupInfo>(list, reply);
            break;
        case 3:
            read<GroupMembersInfo>(list, reply);
            break;
        case 4:
            read<GroupApplicationInfo>(list, reply);
            break;
        case 5:
            read<UserInfo>(list, reply);
            break;
        case 6:
            read<PublicUserInfo>(list, reply);
            break;
        case 7:
            read<UserStatusInfo>(list, reply);
            break;
        case 8:
            read<FriendInfo>(list, reply);
            break;
        case 9:
            read<BlacklistInfo>(list, reply);
            break;
        case 10:
            read<FriendApplicationInfo>(list, reply);
            break;
        case 11:
            read<SearchResult>(list, reply);
            break;
        case 12:
            read<ReadReceiptInfo>(list, reply);
            break;
        case 13:
            read<RevokedInfo>(list, reply);
            break;
        case 14:
            read<AdvancedMessage>(list, reply);
            break;
        case 15:
            read<InputStatusChangedData>(list, reply);
            break;
        default:
            break;
        }
    } catch (const kit::FormatError &) {
    }
    return 0;
}
