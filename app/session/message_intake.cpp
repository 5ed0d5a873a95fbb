/*
 * A live message passes a chain of tests in which the first match decides: system account, call
 * signal, repeated id, translation, ordinary message. onMessage runs that chain and reports
 * through hooks and streams, while takeHistory filters a whole page and returns what is left. Both
 * share the record of which server id belongs to which conversation, filled by noteOrigin and
 * consulted by acceptTranslation, so a translation and its message may come in either order.
 * forget empties these records together.
 */
#include "app/session/message_intake.h"

#include "app/translation/translation_payload.h"
#include "chatcore_kit/src/models/im_codes.h"
#include "kit/clock.h"

namespace sarn {

using chatcore::ContentType;

namespace {

bool isCustom(const chatcore::Message &m) {
    return ContentType::isCustom(m.contentType.value_or(0));
}

std::string customData(const chatcore::Message &m) {
    if (m.customElem && m.customElem->data) return *m.customElem->data;
    return {};
}

// The conversation a message belongs to: its group, or the unordered pair of the two users.
std::string conversationKeyOf(const chatcore::Message &m) {
    // The prefixes keep group and pair keys apart. Sorting the two ids gives both directions one
    // key: a to b and b to a both yield "u:a|b".
    if (m.groupID && !m.groupID->empty()) return "g:" + *m.groupID;
    std::string a = m.sendID.value_or(std::string());
    std::string b = m.recvID.value_or(std::string());
    if (b < a) std::swap(a, b);
    return "u:" + a + "|" + b;
}

template <class F, class... A> void call(const F &hook, A &&...args) {
    if (hook) hook(std::forward<A>(args)...);
}

} // namespace

bool MessageIntake::fromMe(const chatcore::Message &message) const {
    const std::optional<std::string> me = _hooks.me ? _hooks.me() : std::nullopt;
    return message.sendID && me && *message.sendID == *me;
}

void MessageIntake::onMessage(const chatcore::Message &message, bool offline) {
    const std::optional<std::string> &sender = message.sendID;
    const bool mine = fromMe(message);
    if (!mine) call(_hooks.heardFromOthers);
    // Returns before the id check and the streams, so such a message leaves no seen id and is not
    // added to `incoming`.
    if (sender && *sender == kAdminID && !mine) {
        call(_hooks.announcement);
        maybeChime(message);
        return;
    }

    std::optional<std::string> data;
    if (isCustom(message)) {
        data = customData(message);
        if (auto signal = CallSignal::tryParse(*data)) {
            // The user's own signal, or one without a sender, is consumed here as well, so it does
            // not show up as a chat message.
            if (!sender || mine) return;
            const std::int64_t sent = message.sendTime.value_or(kit::Clock::I().now());
            call(_hooks.callSignal, *signal, *sender, sent);
            return;
        }
        if (auto signal = GroupCallSignal::tryParse(*data)) {
            if (!sender || mine) return;
            const std::int64_t sent = message.sendTime.value_or(kit::Clock::I().now());
            call(_hooks.groupCallSignal, *signal, *sender, message.groupID.value_or(""), sent);
            return;
        }
    }

    if (message.clientMsgID && !message.clientMsgID->empty() &&
        !firstSighting(*message.clientMsgID))
        return;

    if (data) {
        if (auto payload = TranslationPayload::tryParse(QString::fromStdString(*data))) {
            // A refused translation is dropped silently: the return below applies either way, so
            // its raw payload does not reach the streams.
            if (acceptTranslation(message, payload->origin)) {
                translations.add(std::move(*payload));
                call(_hooks.translationsChanged);
            }
            return;
        }
    }

    noteOrigin(message);
    incoming.add(message);
    if (!offline) liveIncoming.add(message);
    maybeChime(message);
}

bool MessageIntake::firstSighting(const std::string &id) {
    if (_seenSet.contains(id)) return false;
    _seenIds.push_back(id);
    _seenSet.insert(id);
    // The deque holds the order and the set answers lookups, so both must change together. The
    // 301st id triggers the cut: the oldest 100 go, 201 stay, and a repeat of one of the dropped
    // ids would then count as new.
    if (_seenIds.size() > kSeenMax) {
        for (std::size_t i = 0; i < kSeenDrop; ++i) {
            _seenSet.erase(_seenIds.front());
            _seenIds.pop_front();
        }
    }
    return true;
}

// Neither the seen list nor the hooks are touched, so loading old pages starts no call and plays
// no chime.
std::vector<chatcore::Message>
MessageIntake::takeHistory(const std::vector<chatcore::Message> &page) {
    std::vector<chatcore::Message> kept;
    // Note every origin first, so a translation later in the page is checked against it.
    for (const auto &m : page)
        if (!isCustom(m)) noteOrigin(m);
    for (const auto &m : page) {
        if (isCustom(m)) {
            const std::string data = customData(m);
            if (auto payload = TranslationPayload::tryParse(QString::fromStdString(data))) {
                if (acceptTranslation(m, payload->origin)) translations.add(std::move(*payload));
                continue;
            }
            if (CallSignal::tryParse(data) || GroupCallSignal::tryParse(data)) continue;
            noteOrigin(m);
        }
        kept.push_back(m);
    }
    return kept;
}

// Two records can object: the conversation of the original message, and that of a translation
// accepted earlier for the same origin. With neither known the translation is accepted for now,
// and noteOrigin checks it once the original arrives.
bool MessageIntake::acceptTranslation(const chatcore::Message &carrier, const QString &origin) {
    const std::string conversation = conversationKeyOf(carrier);
    const auto known = _originConversation.find(origin.toStdString());
    if (known != _originConversation.end() && known->second != conversation) return false;
    const auto earlier = _translationConversation.find(origin);
    if (earlier != _translationConversation.end() && earlier->second != conversation) return false;
    _translationConversation[origin] = conversation;
    return true;
}

void MessageIntake::noteOrigin(const chatcore::Message &message) {
    if (!message.serverMsgID || message.serverMsgID->empty()) return;
    const std::string &id = *message.serverMsgID;
    const std::string conversation = conversationKeyOf(message);
    // An existing entry is kept, so the first conversation recorded for an id stands, and `it`
    // points to it either way.
    const auto [it, added] = _originConversation.emplace(id, conversation);
    if (added) {
        _originOrder.push_back(id);
        // One id at most is added per call, so dropping one restores the limit. The dropped entry
        // is the oldest, not the new one, so `it` stays valid for the comparison below.
        if (_originOrder.size() > kOriginMemory) {
            _originConversation.erase(_originOrder.front());
            _originOrder.pop_front();
        }
    }
    // A translation that came before its message, from another conversation, is void.
    const QString origin = QString::fromStdString(id);
    const auto stored = _translationConversation.find(origin);
    if (stored != _translationConversation.end() && stored->second != it->second) {
        TranslationPayload empty;
        empty.origin = origin;
        translations.add(empty);
        _translationConversation.erase(stored);
    }
}

void MessageIntake::maybeChime(const chatcore::Message &message) {
    if (!message.sendID || fromMe(message)) return;
    if (ContentType::isNotification(message.contentType.value_or(0))) return;
    if (!_hooks.inForeground || !_hooks.inForeground()) return;
    call(_hooks.chime);
}

void MessageIntake::forget() {
    translations = TranslationStore();
    _translationConversation.clear();
    _seenIds.clear();
    _seenSet.clear();
    _originConversation.clear();
    _originOrder.clear();
}

} // namespace sarn
