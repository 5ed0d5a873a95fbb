#include "app/desktop/notify_gate.h"

#include "app/text/message_preview.h"
#include "kit/value.h"

namespace sarn {

namespace {

// Content types from here up are notices of the system: group changes, revokes and the like.
constexpr std::int64_t kFirstSystemType = 1000;
constexpr std::int64_t kCustomType = 110;

NotifyDecision skip(const char *reason, QString key = {}) {
    return {NotifyVerdict::skip, QString::fromLatin1(reason), std::move(key), 0};
}

QString text(const std::optional<std::string> &s) {
    return s ? QString::fromStdString(*s) : QString();
}

} // namespace

NotifyDecision NotifyGate::decide(const NotifyInput &in, const DesktopPrefs &prefs) {
    const chatcore::Message &m = in.message;
    if (!prefs.notifyEnabled) return skip("disabled");
    const QString sender = text(m.sendID);
    if (sender.isEmpty() || sender == in.myUserID) return skip("self");
    const std::int64_t type = m.contentType.value_or(0);
    if (type >= kFirstSystemType) return skip("system");
    if (type == kCustomType) return skip("custom");
    if (!text(m.groupID).isEmpty() && isReaction(m))
        return skip("reaction", conversationKeyOf(m, in.myUserID));
    if (m.clientMsgID && !m.clientMsgID->empty()) {
        if (_seen.count(*m.clientMsgID)) return skip("duplicate");
        _seen.insert(*m.clientMsgID);
        _seenOrder.push_back(*m.clientMsgID);
        if (_seenOrder.size() > kSeenCapacity) {
            _seen.erase(_seenOrder.front());
            _seenOrder.pop_front();
        }
    }
    // A send time ahead of the local clock (a skewed clock) is never stale.
    if (m.sendTime && *m.sendTime > 0 && in.now - *m.sendTime > kStaleMs) return skip("stale");
    const QString key = conversationKeyOf(m, in.myUserID);
    if (in.windowActive) return skip("active", key);
    if (in.muted && in.muted(key)) return skip("muted", key);

    while (!_shownAt.empty() && in.now - _shownAt.front() > kFloodWindowMs)
        _shownAt.pop_front();
    if (_shownAt.size() >= kFloodThreshold) {
        ++_suppressed;
        if (!_lastSummaryAt || in.now - *_lastSummaryAt > kFloodWindowMs) {
            _lastSummaryAt = in.now;
            const int count = _suppressed;
            _suppressed = 0;
            return {NotifyVerdict::summary, QStringLiteral("flood"), QString(), count};
        }
        return skip("flood-merged", key);
    }
    _shownAt.push_back(in.now);
    return {NotifyVerdict::show, QStringLiteral("ok"), key, 0};
}

void NotifyGate::reset() {
    _seen.clear();
    _seenOrder.clear();
    _shownAt.clear();
    _suppressed = 0;
    _lastSummaryAt.reset();
}

QString conversationKeyOf(const chatcore::Message &message, const QString &myUserID) {
    const QString group = text(message.groupID);
    if (!group.isEmpty()) return QStringLiteral("g:") + group;
    const QString sender = text(message.sendID);
    const QString peer = sender == myUserID ? text(message.recvID) : sender;
    return QStringLiteral("u:") + peer;
}

int notificationIdFor(const QString &key) {
    std::uint32_t h = 0;
    for (const QChar c : key) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    std::uint32_t hash = h & 0x3FFFFFFFu;
    if (hash == 0) hash = 1;
    // Never 0, which is no id on either platform.
    return static_cast<int>((hash & 0x3FFFFFFFu) + 1);
}

QString NotifyPayload::encode() const {
    const kit::Value v = {{"k", key.toStdString()}, {"n", name.toStdString()}};
    return QString::fromStdString(v.dump());
}

std::optional<NotifyPayload> NotifyPayload::decode(const QString &text) {
    const kit::Value v = kit::Value::parse(text.toStdString(), nullptr, false);
    if (!v.is_object()) return std::nullopt;
    auto k = v.find("k");
    if (k == v.end() || !k->is_string()) return std::nullopt;
    const QString key = QString::fromStdString(k->get<std::string>());
    if (key.size() <= 2) return std::nullopt;
    QString name;
    if (auto n = v.find("n"); n != v.end()) {
        if (!n->is_string()) return std::nullopt;
        name = QString::fromStdString(n->get<std::string>());
    }
    return NotifyPayload{key, name};
}

std::optional<QString> NotifyPayload::userID() const {
    if (!key.startsWith(QLatin1String("u:"))) return std::nullopt;
    return key.mid(2);
}

std::optional<QString> NotifyPayload::groupID() const {
    if (!key.startsWith(QLatin1String("g:"))) return std::nullopt;
    return key.mid(2);
}

} // namespace sarn
