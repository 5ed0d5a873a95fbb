/*
 * Keeps a participant's state in line with the server's descriptions and looks up its track
 * publications. Server data enters through updateFromInfo, which refuses outdated infos and then
 * passes the values to setters that raise an event only on a difference. Events go to the
 * participant's own emitter, where the listener made in the constructor turns each into a change
 * notification, and nearly all go to the room as well. The stored info also serves as the source
 * for metadata, capabilities and protocol version, so the moment it is replaced matters.
 */
#include "roomwire/src/participant/participant.h"

#include "roomwire/src/core/participant_events.h"
#include "roomwire/src/core/safe_proto_text.h"
#include "roomwire/src/publication/track_publication.h"
#include "roomwire/src/support/logger.h"

#include <QPointer>

#include <algorithm>

namespace roomwire {

namespace {

// Takes a plain int, so a number outside the four known states can arrive and becomes unknown.
ParticipantState stateFromProtocol(int state) {
    switch (state) {
    case roomproto::ParticipantInfo::JOINING:
        return ParticipantState::joining;
    case roomproto::ParticipantInfo::JOINED:
        return ParticipantState::joined;
    case roomproto::ParticipantInfo::ACTIVE:
        return ParticipantState::active;
    case roomproto::ParticipantInfo::DISCONNECTED:
        return ParticipantState::disconnected;
    default:
        return ParticipantState::unknown;
    }
}

// Brings the attributes into the form that mapDiff compares.
kit::Value toJson(const std::map<std::string, std::string> &map) {
    kit::Value out = kit::Value::object();
    for (const auto &[k, v] : map)
        out[k] = v;
    return out;
}

// Tells whether a publication that names no source could be the wanted one, judged by its media
// kind alone. Microphone, for example, fits any audio publication.
bool fitsKind(TrackSource wanted, roomproto::TrackType kind) {
    switch (wanted) {
    case TrackSource::microphone:
    case TrackSource::screenShareAudio:
        return kind == roomproto::AUDIO;
    case TrackSource::camera:
    case TrackSource::screenShareVideo:
        return kind == roomproto::VIDEO;
    case TrackSource::unknown:
        break;
    }
    return false;
}

} // namespace

Participant::Participant(ParticipantRoom &room, std::string identity, std::string name,
                         std::string sid)
    : _room(room), _identity(std::move(identity)), _name(std::move(name)), _sid(std::move(sid)),
      _selfListener(createListener()) {
    // QPointer turns null once the participant is destroyed, so an event that arrives late is
    // ignored instead of reaching a dead object.
    QPointer<Participant> self(this);
    _selfListener->listen([self](const ParticipantEvent &event) {
        if (!self) return;
        logger().finer(
            [&] { return "[ParticipantEvent] " + event.toString() + ", will notifyListeners()"; });
        self->notifyListeners();
    });
    // The listener is disposed before the emitter it listens to, and the wait between them keeps
    // that order.
    addDisposeFunc([this]() -> kit::Task<> {
        kit::Task<bool> listenerGone = _selfListener->dispose();
        co_await std::move(listenerGone);
        kit::Task<bool> emitterGone = events()->dispose();
        co_await std::move(emitterGone);
    });
}

Participant::~Participant() = default;

std::string Participant::metadata() const {
    return _participantInfo ? _participantInfo->metadata() : std::string();
}

std::string Participant::toString() const {
    return className() + "(sid: " + _sid + ", identity: " + _identity + ")";
}

void Participant::setIsSpeaking(bool speaking) {
    if (speaking == _isSpeaking) return;
    _isSpeaking = speaking;
    // Goes to the participant's own emitter only, whereas the other changes in this code use
    // emitBoth.
    events()->emit(SpeakingChangedEvent(shared_from_this(), speaking));
}

void Participant::updateConnectionQuality(ConnectionQuality quality) {
    if (quality == _connectionQuality) return;
    _connectionQuality = quality;
    emitBoth(std::make_shared<const ParticipantConnectionQualityUpdatedEvent>(shared_from_this(),
                                                                              quality));
}

std::optional<ParticipantPermissions>
Participant::setPermissions(ParticipantPermissions permissions) {
    // Equal rights leave the stored ones untouched and return none, which tells the caller that
    // there is nothing to report.
    if (permissions == _permissions) return std::nullopt;
    ParticipantPermissions old = std::exchange(_permissions, std::move(permissions));
    return old;
}

void Participant::updateName(const std::string &name) {
    if (name == _name) return;
    _name = name;
    emitBoth(std::make_shared<const ParticipantNameUpdatedEvent>(shared_from_this(), name));
}

void Participant::setMetadata(const std::string &metadata) {
    // Compares with the stored info, and a missing info counts as a change. Nothing is stored
    // here: the new text becomes visible through metadata() when updateFromInfo replaces the info.
    const bool changed = !_participantInfo || _participantInfo->metadata() != metadata;
    if (changed)
        emitBoth(
            std::make_shared<const ParticipantMetadataUpdatedEvent>(shared_from_this(), metadata));
}

void Participant::setAttributes(const std::map<std::string, std::string> &attributes) {
    kit::Value diff = mapDiff(toJson(_attributes), toJson(attributes));
    // The new attributes are stored before the event, so handlers that read attributes() find the
    // new set while the event carries only the difference.
    _attributes = attributes;
    if (!diff.empty())
        emitBoth(std::make_shared<const ParticipantAttributesChanged>(shared_from_this(),
                                                                      std::move(diff)));
}

kit::Task<bool> Participant::updateFromInfo(roomproto::ParticipantInfo info) {
    logger().fine(
        [&] { return className() + ".updateFromInfo(info: " + safeProtoText(info) + ")"; });
    // With version 5 stored, an info of version 4 for the same sid is refused before anything
    // changes, while another version 5 is accepted. An info with a different sid is accepted
    // whatever its version.
    if (_participantInfo && _participantInfo->sid() == info.sid() &&
        _participantInfo->version() > info.version())
        co_return false;

    // Set before the setters below, because their events hand out this participant and handlers
    // should read its current identity and sid.
    _identity = info.identity();
    _sid = info.sid();
    updateName(info.name());
    if (!info.metadata().empty()) setMetadata(info.metadata());
    setAttributes(
        std::map<std::string, std::string>(info.attributes().begin(), info.attributes().end()));
    // Must come after setMetadata, which compares with the previous info. Stored earlier, the old
    // and new texts would be the same and no metadata event would be sent.
    _participantInfo = info;

    ParticipantPermissions permissions = toLKType(info.permission());
    if (reportsPermissionChanges()) {
        auto shared = std::make_shared<const ParticipantPermissions>(permissions);
        // The event carries both the new and the previous rights, so the old ones are taken from
        // setPermissions at the moment they are replaced.
        if (auto previous = setPermissions(permissions))
            emitBoth(std::make_shared<const ParticipantPermissionsUpdatedEvent>(
                shared_from_this(), shared,
                std::make_shared<const ParticipantPermissions>(*previous)));
    } else {
        // For participants that do not report rights, the new ones are stored without an event.
        _permissions = std::move(permissions);
    }

    const ParticipantState state = stateFromProtocol(info.state());
    if (state != _state) {
        _state = state;
        emitBoth(std::make_shared<const ParticipantStateUpdatedEvent>(shared_from_this(), state));
    }
    co_return true;
}

void Participant::addTrackPublication(std::shared_ptr<TrackPublication> publication) {
    // The track takes over the sid of its publication, also when the publication replaces an older
    // one.
    if (const auto &track = publication->track()) track->sid = publication->sid();
    // A publication with a known sid takes the old one's place in the list, so its position stays
    // and a sid added twice does not appear twice.
    for (auto &entry : _trackPublications) {
        if (entry->sid() == publication->sid()) {
            entry = std::move(publication);
            return;
        }
    }
    _trackPublications.push_back(std::move(publication));
}

std::shared_ptr<TrackPublication> Participant::takeTrackPublication(const std::string &sid) {
    auto it = std::find_if(_trackPublications.begin(), _trackPublications.end(),
                           [&](const auto &p) { return p->sid() == sid; });
    if (it == _trackPublications.end()) return nullptr;
    // The pointer is copied before the erase destroys the list's own. The publication is returned
    // undisposed, which leaves disposing it to the caller.
    auto publication = *it;
    _trackPublications.erase(it);
    return publication;
}

std::shared_ptr<TrackPublication>
Participant::getTrackPublicationBySid(const std::string &sid) const {
    for (const auto &p : _trackPublications)
        if (p->sid() == sid) return p;
    return nullptr;
}

std::shared_ptr<TrackPublication>
Participant::getTrackPublicationBySource(TrackSource source) const {
    // Without this check, the first loop would return whichever publication happens to have an
    // unknown source.
    if (source == TrackSource::unknown) return nullptr;
    // An exact source wins over a guess by kind, hence two passes. If an audio publication of
    // unknown source comes first and a microphone second, asking for the microphone returns the
    // second.
    for (const auto &p : _trackPublications)
        if (p->source() == source) return p;
    for (const auto &p : _trackPublications)
        if (p->source() == TrackSource::unknown && fitsKind(source, p->kind())) return p;
    return nullptr;
}

Participant::Publications Participant::audioTrackPublications() const {
    Publications out;
    for (const auto &p : _trackPublications)
        if (p->kind() == roomproto::AUDIO) out.push_back(p);
    return out;
}

Participant::Publications Participant::videoTrackPublications() const {
    Publications out;
    for (const auto &p : _trackPublications)
        if (p->kind() == roomproto::VIDEO) out.push_back(p);
    return out;
}

bool Participant::isMuted() const {
    for (const auto &p : _trackPublications)
        if (p->kind() == roomproto::AUDIO) return p->muted();
    return true;
}

std::vector<ClientCapability> Participant::capabilities() const {
    std::vector<ClientCapability> out;
    if (!_participantInfo) return out;
    // The server's values are plain numbers; those that match no known capability are left out,
    // and the rest keep the server's order.
    for (int value : _participantInfo->capabilities()) {
        for (auto c : {ClientCapability::packetTrailer, ClientCapability::compressionDeflateRaw})
            if (protocolValue(c) == value) out.push_back(c);
    }
    return out;
}

ClientProtocolVersion Participant::clientProtocol() const {
    // No info counts as 0 and gives v0. Versions above 2 are treated as v2, so a peer reporting 3
    // is handled by the highest protocol known here.
    const int v = _participantInfo ? _participantInfo->client_protocol() : 0;
    if (v > 1) return ClientProtocolVersion::v2;
    if (v == 1) return ClientProtocolVersion::v1;
    return ClientProtocolVersion::v0;
}

} // namespace roomwire
