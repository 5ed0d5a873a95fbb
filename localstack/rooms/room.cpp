/*
 * Keeps the participants of one room and decides who is told what and whose media goes where.
 * Client requests enter through handle, media reports through the Events callbacks set in join,
 * and both find their participant by sid, so a late one for somebody who has left does nothing. A
 * track is forwarded once two things have met, in either order: its section in the publisher's
 * offer and the arrival of that section's media. Timers and callbacks hold a weak handle to the
 * room instead of the room itself. Departures, whatever their cause, go through depart.
 */
#include "localstack/rooms/room.h"

#include <QDebug>
#include <QRandomGenerator>

#include <algorithm>

namespace localstack::rooms {

namespace {

using State = roomproto::ParticipantInfo;

constexpr char kServerVersion[] = "1.0.0-local";
// Linear loudness above which a participant counts as speaking (about -40 dBFS).
constexpr double kSpeakingLevel = 0.01;

// Tells the client not to come back with this session: can_reconnect is false and the action is
// DISCONNECT.
roomproto::SignalResponse leaveMessage(roomproto::DisconnectReason reason) {
    roomproto::SignalResponse r;
    r.mutable_leave()->set_can_reconnect(false);
    r.mutable_leave()->set_reason(reason);
    r.mutable_leave()->set_action(roomproto::LeaveRequest::DISCONNECT);
    return r;
}

} // namespace

std::string newSid(const char *prefix) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out = prefix;
    // sizeof counts the closing NUL, so taking one off leaves 62 characters and indexes 0 to 61.
    // With the prefix "PA_" the result is 15 characters long.
    for (int i = 0; i < 12; ++i)
        out += kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))];
    return out;
}

// The timers capture a weak pointer to a cell that holds the room's address, not the address
// itself, so they do not keep the room alive.
Room::Room(std::string name, RoomLimits limits, MediaFactory media)
    : _name(std::move(name)), _sid(newSid("RM_")), _limits(limits), _mediaFactory(std::move(media)),
      _createdMs(kit::Clock::I().now()), _alive(std::make_shared<Room *>(this)) {
    std::weak_ptr<Room *> alive = _alive;
    _speakerTimer = kit::Clock::I().periodic(_limits.speakerIntervalMs, [alive] {
        if (auto a = alive.lock()) (*a)->reportSpeakers();
    });
    // Starts the empty countdown at once, so a room that nobody ever joins is reported through
    // onEmpty as well.
    checkEmpty();
}

// Clearing the cell first makes the media callbacks find no room, so whatever the media reports
// while it is torn down below is dropped.
Room::~Room() {
    *_alive = nullptr;
    // Media first: a subscriber's branches hang off its publishers' pipelines.
    for (auto &p : _participants)
        p->media.reset();
}

std::vector<std::string> Room::identities() const {
    std::vector<std::string> out;
    for (auto &p : _participants)
        out.push_back(p->claims.identity);
    return out;
}

// Reports ACTIVE also for a participant whose connection is lost but whose departure grace is
// still running, since it stays in the list until depart.
std::optional<roomproto::ParticipantInfo> Room::infoOf(const std::string &identity) const {
    for (auto &p : _participants)
        if (p->claims.identity == identity) return info(*p, State::ACTIVE);
    return std::nullopt;
}

// An identity already in the room is not held to the limit, because join removes its old entry
// before adding the new one. With a limit of 2 and A and B inside, A may join again while C gets a
// 403.
std::optional<JoinRefusal> Room::admits(const RoomClaims &claims) const {
    if (!claims.grants.roomJoin) return JoinRefusal{403, "the token does not allow joining"};
    const bool rejoin = std::any_of(_participants.begin(), _participants.end(),
                                    [&](auto &p) { return p->claims.identity == claims.identity; });
    if (!rejoin && int(_participants.size()) >= _limits.maxParticipants)
        return JoinRefusal{403, "the room is full"};
    return std::nullopt;
}

Room::Participant *Room::bySid(const std::string &sid) {
    for (auto &p : _participants)
        if (p->sid == sid) return p.get();
    return nullptr;
}

Room::Participant *Room::byIdentity(const std::string &identity) {
    for (auto &p : _participants)
        if (p->claims.identity == identity) return p.get();
    return nullptr;
}

// The state comes from the caller, as a Participant does not store one. Reading version here means
// that a change has to raise it before calling this, or the clients get new content under an old
// number.
roomproto::ParticipantInfo Room::info(const Participant &p, State::State state) const {
    roomproto::ParticipantInfo i;
    i.set_sid(p.sid);
    i.set_identity(p.claims.identity);
    i.set_name(p.claims.name);
    i.set_state(state);
    i.set_metadata(p.metadata);
    i.set_joined_at(p.joinedAtMs / 1000);
    i.set_joined_at_ms(p.joinedAtMs);
    i.set_version(p.version);
    // Goes by announced tracks, whether or not their media has arrived.
    i.set_is_publisher(!p.tracks.empty());
    for (auto &[k, v] : p.attributes)
        (*i.mutable_attributes())[k] = v;
    auto *perm = i.mutable_permission();
    perm->set_can_subscribe(p.claims.grants.canSubscribe);
    perm->set_can_publish(p.claims.grants.canPublish);
    perm->set_can_publish_data(p.claims.grants.canPublishData);
    perm->set_can_update_metadata(true);
    for (auto &t : p.tracks)
        *i.add_tracks() = t.info;
    return i;
}

roomproto::Room Room::roomInfo() const {
    roomproto::Room r;
    r.set_sid(_sid);
    r.set_name(_name);
    r.set_empty_timeout(std::uint32_t(_limits.emptyGraceMs / 1000));
    r.set_departure_timeout(std::uint32_t(_limits.departureGraceMs / 1000));
    r.set_max_participants(std::uint32_t(_limits.maxParticipants));
    r.set_creation_time(_createdMs / 1000);
    r.set_creation_time_ms(_createdMs);
    r.set_num_participants(std::uint32_t(_participants.size()));
    for (const char *mime : {"audio/opus", "video/VP8"})
        r.add_enabled_codecs()->set_mime(mime);
    return r;
}

// During the departure grace link is null, and messages for that time are dropped, not queued.
void Room::send(Participant &p, const roomproto::SignalResponse &r) {
    if (p.link) p.link->send(r);
}

// Skips the participant it is about; a caller whose change that participant must also see sends it
// separately, as updateMetadata does.
void Room::broadcastUpdate(const Participant &about, State::State state) {
    roomproto::SignalResponse r;
    *r.mutable_update()->add_participants() = info(about, state);
    for (auto &p : _participants)
        if (p.get() != &about) send(*p, r);
}

void Room::requestResponse(Participant &p, std::uint32_t requestId,
                           roomproto::RequestResponse::Reason reason, const std::string &message) {
    roomproto::SignalResponse r;
    r.mutable_request_response()->set_request_id(requestId);
    r.mutable_request_response()->set_reason(reason);
    r.mutable_request_response()->set_message(message);
    send(p, r);
}

// Returns the new sid, or the refusal. The joiner gets its join message before others hear of it
// and before any track is forwarded to it, so it knows the participants when their media is
// offered.
std::variant<std::string, JoinRefusal> Room::join(const RoomClaims &claims, SignalLink *link) {
    if (auto refusal = admits(claims)) return *refusal;
    // The same identity again (another device, or a client restarting after a lost
    // connection): the newer connection wins.
    if (Participant *old = byIdentity(claims.identity))
        depart(old->sid, roomproto::DUPLICATE_IDENTITY, true);

    auto owned = std::make_unique<Participant>();
    Participant &p = *owned;
    p.sid = newSid("PA_");
    p.claims = claims;
    p.joinedAtMs = kit::Clock::I().now();
    p.version = 1;
    p.link = link;
    p.media = _mediaFactory(p.sid);
    std::weak_ptr<Room *> alive = _alive;
    // The callbacks below capture this copy and look the participant up each time. A Participant
    // pointer would dangle if an event came after the departure.
    const std::string sid = p.sid;
    auto room = [alive]() -> Room * {
        auto a = alive.lock();
        return a ? *a : nullptr;
    };
    ParticipantMedia::Events events;
    events.signal = [room, sid](roomproto::SignalResponse r) {
        if (Room *self = room())
            if (Participant *q = self->bySid(sid)) self->send(*q, r);
    };
    events.sendingSections = [room, sid](std::vector<std::pair<std::string, std::string>> s) {
        if (Room *self = room()) self->sectionsChanged(sid, std::move(s));
    };
    events.mediaArrived = [room, sid](const std::string &mid) {
        if (Room *self = room()) self->mediaArrived(sid, mid);
    };
    events.data = [room, sid](const QByteArray &bytes, bool reliable) {
        if (Room *self = room()) self->data(sid, bytes, reliable);
    };
    events.audioLevel = [room, sid](const std::string &mid, double level) {
        if (Room *self = room()) self->audioLevel(sid, mid, level);
    };
    events.failed = [room, sid](const std::string &why) {
        if (Room *self = room()) self->mediaFailed(sid, why);
    };
    p.media->setEvents(std::move(events));
    // Moves only the owning pointer; the object stays where it is, so the reference p remains
    // valid. It also has to come before roomInfo, so that the joiner is counted in
    // num_participants.
    _participants.push_back(std::move(owned));
    // Cancels the empty countdown, including one just started by depart when the replaced
    // connection was the last participant.
    _emptyTimer.reset();

    roomproto::SignalResponse r;
    auto *j = r.mutable_join();
    *j->mutable_room() = roomInfo();
    *j->mutable_participant() = info(p, State::ACTIVE);
    for (auto &other : _participants)
        if (other.get() != &p) *j->add_other_participants() = info(*other, State::ACTIVE);
    j->set_server_version(kServerVersion);
    j->set_subscriber_primary(false);
    j->set_ping_interval(_limits.pingIntervalS);
    j->set_ping_timeout(_limits.pingTimeoutS);
    j->mutable_server_info()->set_version(kServerVersion);
    j->mutable_server_info()->set_protocol(16);
    j->mutable_server_info()->set_node_id("local");
    for (const char *mime : {"audio/opus", "video/VP8"})
        j->add_enabled_publish_codecs()->set_mime(mime);
    send(p, r);
    broadcastUpdate(p, State::ACTIVE);

    // Tracks whose media is still missing are left out here; mediaArrived starts them for every
    // subscriber, this one included, once it comes.
    if (p.claims.grants.canSubscribe)
        for (auto &other : _participants)
            if (other.get() != &p)
                for (auto &t : other->tracks)
                    if (t.mediaArrived) startForwarding(p, *other, t);
    return sid;
}

// Attaches a new connection to a participant that is still in the list, keeping its sid, tracks
// and media. The identity has to match, so knowing a sid is not enough. It returns false once the
// grace has run out, and the client must then join afresh.
bool Room::resume(const std::string &sid, const std::string &identity, SignalLink *link) {
    Participant *p = bySid(sid);
    if (!p || p->claims.identity != identity) return false;
    // A late connectionLost from the previous connection no longer matches this link and is
    // ignored there.
    p->link = link;
    p->departure.reset();
    roomproto::SignalResponse r;
    r.mutable_reconnect()->mutable_server_info()->set_version(kServerVersion);
    send(*p, r);
    return true;
}

// Requests of an unknown sid are dropped without an answer.
void Room::handle(const std::string &sid, const roomproto::SignalRequest &request) {
    Participant *p = bySid(sid);
    if (!p) return;
    using M = roomproto::SignalRequest;
    switch (request.message_case()) {
    case M::kOffer:
        p->media->takeOffer(request.offer().sdp());
        break;
    case M::kAnswer:
        p->media->takeAnswer(request.answer().sdp());
        break;
    case M::kTrickle:
        p->media->takeCandidate(request.trickle().candidate_init(), request.trickle().target());
        break;
    case M::kAddTrack:
        addTrack(*p, request.add_track());
        break;
    case M::kMute:
        mute(*p, request.mute());
        break;
    case M::kSubscription:
        subscription(*p, request.subscription());
        break;
    case M::kTrackSetting:
        trackSettings(*p, request.track_setting());
        break;
    // depart destroys the participant, so p must not be used after this case.
    case M::kLeave:
        depart(sid,
               request.leave().has_reason() ? request.leave().reason()
                                            : roomproto::CLIENT_INITIATED,
               true);
        break;
    case M::kPing: {
        roomproto::SignalResponse r;
        r.set_pong(kit::Clock::I().now());
        send(*p, r);
        break;
    }
    // Echoes the client's own timestamp beside the server's time, which lets the client work out
    // the round trip on its own clock.
    case M::kPingReq: {
        roomproto::SignalResponse r;
        r.mutable_pong_resp()->set_last_ping_timestamp(request.ping_req().timestamp());
        r.mutable_pong_resp()->set_timestamp(kit::Clock::I().now());
        send(*p, r);
        break;
    }
    case M::kUpdateMetadata:
        updateMetadata(*p, request.update_metadata());
        break;
    case M::kSyncState:
    case M::kUpdateLayers:
    case M::kSubscriptionPermission:
    case M::kUpdateAudioTrack:
    case M::kUpdateVideoTrack:
        // Single-layer forwarding to everyone: nothing of these changes what is sent.
        break;
    default:
        qInfo().noquote() << "rooms: ignored a request of kind" << int(request.message_case())
                          << "from" << QString::fromStdString(sid);
        break;
    }
}

// Announces a track before or after the offer that carries it; the cid is what ties the two
// together. A refusal returns the request itself, so that the client can tell which track was
// meant.
void Room::addTrack(Participant &p, const roomproto::AddTrackRequest &r) {
    if (!p.claims.grants.canPublish) {
        roomproto::SignalResponse out;
        auto *rr = out.mutable_request_response();
        rr->set_reason(roomproto::RequestResponse::NOT_ALLOWED);
        rr->set_message("the token does not allow publishing");
        *rr->mutable_add_track() = r;
        send(p, out);
        return;
    }
    // A repeated cid gets the existing track back instead of a second one, so a client may safely
    // repeat its request. This comes before the limit check, which would otherwise refuse the
    // repeat when the participant is at its limit.
    for (auto &t : p.tracks)
        if (t.cid == r.cid()) {
            roomproto::SignalResponse out;
            out.mutable_track_published()->set_cid(t.cid);
            *out.mutable_track_published()->mutable_track() = t.info;
            send(p, out);
            return;
        }
    const bool known = r.type() == roomproto::AUDIO || r.type() == roomproto::VIDEO;
    if (r.cid().empty() || !known || p.tracks.size() >= _limits.maxTracksPerParticipant) {
        roomproto::SignalResponse out;
        auto *rr = out.mutable_request_response();
        // The limit wins when several reasons hold: at the limit, an empty cid is also answered
        // with LIMIT_EXCEEDED.
        rr->set_reason(p.tracks.size() >= _limits.maxTracksPerParticipant
                           ? roomproto::RequestResponse::LIMIT_EXCEEDED
                           : roomproto::RequestResponse::INVALID_REQUEST);
        rr->set_message("track refused");
        *rr->mutable_add_track() = r;
        send(p, out);
        return;
    }
    Track t;
    t.cid = r.cid();
    t.info.set_sid(newSid("TR_"));
    t.info.set_type(r.type());
    t.info.set_name(r.name());
    t.info.set_muted(r.muted());
    t.info.set_source(r.source());
    t.info.set_mime_type(r.type() == roomproto::AUDIO ? "audio/opus" : "video/VP8");
    if (r.width() > 0 && r.height() > 0) {
        t.info.set_width(r.width());
        t.info.set_height(r.height());
    }
    t.info.set_disable_dtx(r.disable_dtx());
    t.info.set_stereo(r.stereo());
    t.info.set_stream(r.stream());
    t.info.set_encryption(roomproto::Encryption::NONE);
    // Stores a copy. The local t keeps no mid, so the reply below goes out without one, while the
    // later broadcast reads the stored track and includes a mid matched in between.
    p.tracks.push_back(t);
    ++p.version;
    roomproto::SignalResponse out;
    out.mutable_track_published()->set_cid(t.cid);
    *out.mutable_track_published()->mutable_track() = t.info;
    send(p, out);
    // The offer may have named the section already.
    sectionsChanged(p.sid, p.sections);
    broadcastUpdate(p, State::ACTIVE);
}

// Changes only what is announced; forwarding goes on as before. Repeating the current state
// neither raises the version nor sends anything.
void Room::mute(Participant &p, const roomproto::MuteTrackRequest &r) {
    for (auto &t : p.tracks)
        if (t.info.sid() == r.sid()) {
            if (t.info.muted() == r.muted()) return;
            t.info.set_muted(r.muted());
            // Drops the last measured level at once, so the next speaker report does not count a
            // track that has just been muted.
            if (r.muted()) t.level = 0;
            ++p.version;
            broadcastUpdate(p, State::ACTIVE);
            return;
        }
    qInfo().noquote() << "rooms: mute of an unknown track from" << QString::fromStdString(p.sid);
}

// Fields missing from the request stay as they are. The size check comes before any change, so a
// refused request leaves nothing half applied.
void Room::updateMetadata(Participant &p, const roomproto::UpdateParticipantMetadata &r) {
    constexpr std::size_t kMaxMetadata = 16 * 1024;
    // Adds up what this request carries, in bytes: 16000 of metadata and 384 of name make exactly
    // 16384 and pass, one more is refused.
    std::size_t size = r.metadata().size() + r.name().size();
    for (auto &[k, v] : r.attributes())
        size += k.size() + v.size();
    if (size > kMaxMetadata) {
        requestResponse(p, r.request_id(), roomproto::RequestResponse::LIMIT_EXCEEDED,
                        "metadata too large");
        return;
    }
    if (r.has_metadata()) p.metadata = r.metadata();
    if (r.has_name()) p.claims.name = r.name();
    // An empty value removes the key, so an attribute cannot be stored with an empty value.
    for (auto &[k, v] : r.attributes()) {
        if (v.empty())
            p.attributes.erase(k);
        else
            p.attributes[k] = v;
    }
    ++p.version;
    requestResponse(p, r.request_id(), roomproto::RequestResponse::OK, "");
    // broadcastUpdate leaves out the participant itself, so its own new state is sent here.
    roomproto::SignalResponse self;
    *self.mutable_update()->add_participants() = info(p, State::ACTIVE);
    send(p, self);
    broadcastUpdate(p, State::ACTIVE);
}

void Room::trackSettings(Participant &p, const roomproto::UpdateTrackSettings &r) {
    for (auto &sid : r.track_sids())
        p.media->setForwardingPaused(sid, r.disabled());
}

// Track ids may come as a plain list or grouped by participant; both are merged and treated alike.
// Unsubscribing needs no grant, subscribing does.
void Room::subscription(Participant &p, const roomproto::UpdateSubscription &r) {
    std::vector<std::string> sids(r.track_sids().begin(), r.track_sids().end());
    for (auto &pt : r.participant_tracks())
        sids.insert(sids.end(), pt.track_sids().begin(), pt.track_sids().end());
    for (auto &sid : sids) {
        if (!r.subscribe()) {
            p.media->stopForwarding(sid);
            continue;
        }
        if (!p.claims.grants.canSubscribe) continue;
        // An unknown id, the participant's own track or one without media yet matches nothing here
        // and is passed over silently.
        for (auto &other : _participants)
            if (other.get() != &p)
                for (auto &t : other->tracks)
                    if (t.info.sid() == sid && t.mediaArrived) startForwarding(p, *other, t);
    }
}

// Takes the full list of sections that still send and matches them to tracks by cid. With a track
// of cid "mic" and the section ("0", "mic"), the track gets mid "0"; if a later list has no "mic",
// the track is unpublished. The list is taken by value because addTrack passes the participant's
// own stored sections, which are assigned to below.
void Room::sectionsChanged(const std::string &sid,
                           std::vector<std::pair<std::string, std::string>> sections) {
    Participant *p = bySid(sid);
    if (!p) return;
    p->sections = std::move(sections);
    std::vector<std::string> gone;
    for (auto &t : p->tracks) {
        std::string mid;
        for (auto &[m, trackId] : p->sections)
            if (trackId == t.cid) mid = m;
        // Only a track that once had a section counts as gone. One without a mid was announced
        // ahead of its offer and goes on waiting.
        if (mid.empty() && !t.mid.empty())
            gone.push_back(t.info.sid());
        else if (!mid.empty() && t.mid.empty()) {
            t.mid = mid;
            t.info.set_mid(mid);
        }
    }
    // Done after the loop, because unpublish erases from the tracks the loop walks over.
    for (auto &trackSid : gone)
        unpublish(*p, trackSid);
    // Media may have come before its track was known, so earlier arrivals are replayed.
    // mediaArrived inserts the same mid again, which leaves the set being walked unchanged.
    for (auto &mid : p->arrivedMids)
        mediaArrived(sid, mid);
}

// Remembers the mid even when no track has it yet; sectionsChanged calls this again once one does.
void Room::mediaArrived(const std::string &sid, const std::string &mid) {
    Participant *p = bySid(sid);
    if (!p) return;
    p->arrivedMids.insert(mid);
    for (auto &t : p->tracks) {
        // The flag makes replays harmless: forwarding of a track is started from here only once.
        if (t.mid != mid || t.mediaArrived) continue;
        t.mediaArrived = true;
        for (auto &other : _participants)
            if (other.get() != p && other->claims.grants.canSubscribe)
                startForwarding(*other, *p, t);
    }
}

// Callers make sure that the media has arrived, which also means that t.mid is set.
void Room::startForwarding(Participant &to, Participant &from, const Track &t) {
    ForwardedTrack f;
    f.publisherSid = from.sid;
    f.trackSid = t.info.sid();
    f.mid = t.mid;
    f.video = t.info.type() == roomproto::VIDEO;
    to.media->forward(*from.media, f);
}

// trackSid must not refer into p.tracks, since the track is erased before the id is used again;
// sectionsChanged passes its own copies.
void Room::unpublish(Participant &p, const std::string &trackSid) {
    auto it = std::find_if(p.tracks.begin(), p.tracks.end(),
                           [&](const Track &t) { return t.info.sid() == trackSid; });
    if (it == p.tracks.end()) return;
    p.tracks.erase(it);
    for (auto &other : _participants)
        if (other.get() != &p) other->media->stopForwarding(trackSid);
    ++p.version;
    roomproto::SignalResponse r;
    r.mutable_track_unpublished()->set_track_sid(trackSid);
    send(p, r);
    broadcastUpdate(p, State::ACTIVE);
}

// Passes a data packet on to the other participants. Size and grant are checked before parsing, so
// no work is spent on a packet that would be dropped anyway.
void Room::data(const std::string &sid, const QByteArray &bytes, bool reliable) {
    Participant *p = bySid(sid);
    if (!p) return;
    if (std::size_t(bytes.size()) > _limits.maxDataPacketBytes) {
        qInfo().noquote() << "rooms: dropped an oversized data packet from"
                          << QString::fromStdString(sid);
        return;
    }
    if (!p->claims.grants.canPublishData) return;
    roomproto::DataPacket packet;
    if (!packet.ParseFromArray(bytes.constData(), int(bytes.size()))) {
        qInfo().noquote() << "rooms: dropped an undecodable data packet from"
                          << QString::fromStdString(sid);
        return;
    }
    // The sender is who the token says, whatever the packet claims.
    packet.set_participant_identity(p->claims.identity);
    packet.set_participant_sid(p->sid);
    if (packet.has_user()) {
        packet.mutable_user()->set_participant_identity(p->claims.identity);
        packet.mutable_user()->set_participant_sid(p->sid);
    }
    // An empty list means everybody else. Otherwise only the named identities get the packet, and
    // a name not in the room is skipped without an error.
    const std::vector<std::string> to(packet.destination_identities().begin(),
                                      packet.destination_identities().end());
    const QByteArray out = QByteArray::fromStdString(packet.SerializeAsString());
    for (auto &other : _participants) {
        if (other.get() == p) continue;
        if (!to.empty() && std::find(to.begin(), to.end(), other->claims.identity) == to.end())
            continue;
        other->media->sendData(out, reliable);
    }
}

// Only stores the level; reportSpeakers reads it on its next tick. A muted track is held at 0 even
// if its media still makes sound.
void Room::audioLevel(const std::string &sid, const std::string &mid, double level) {
    Participant *p = bySid(sid);
    if (!p) return;
    for (auto &t : p->tracks)
        if (t.mid == mid) t.level = t.info.muted() ? 0 : level;
}

// Takes each participant's loudest audio track and sends a message only when the set of speakers
// differs from the last one sent.
void Room::reportSpeakers() {
    std::vector<std::pair<double, std::string>> loud;
    for (auto &p : _participants) {
        double level = 0;
        for (auto &t : p->tracks)
            if (t.info.type() == roomproto::AUDIO) level = std::max(level, t.level);
        if (level >= kSpeakingLevel) loud.emplace_back(level, p->sid);
    }
    // Sorts by level, loudest first, and this is the order the message keeps.
    std::sort(loud.begin(), loud.end(), std::greater<>());
    // A change of who speaks, not of who is loudest, is news.
    std::vector<std::string> now;
    for (auto &[level, sid] : loud)
        now.push_back(sid);
    // Sorted by sid so that the comparison ignores loudness. If A at 0.3 and B at 0.05 become A at
    // 0.02 and B at 0.4, nothing is sent; if B then falls to 0.005, A is sent as active and B as
    // inactive.
    std::sort(now.begin(), now.end());
    if (now == _lastSpeakers) return;
    roomproto::SignalResponse r;
    auto *changed = r.mutable_speakers_changed();
    for (auto &[level, sid] : loud) {
        auto *s = changed->add_speakers();
        s->set_sid(sid);
        s->set_level(float(level));
        s->set_active(true);
    }
    // The message carries changes, so those who fell silent have to be named too, or clients would
    // go on showing them as speaking.
    for (auto &sid : _lastSpeakers)
        if (std::find(now.begin(), now.end(), sid) == now.end()) {
            auto *s = changed->add_speakers();
            s->set_sid(sid);
            s->set_level(0);
            s->set_active(false);
        }
    _lastSpeakers = std::move(now);
    for (auto &p : _participants)
        send(*p, r);
}

// The media object that reported the failure is itself destroyed by depart before this returns, if
// the participant is still here.
void Room::mediaFailed(const std::string &sid, const std::string &why) {
    qWarning().noquote() << "rooms: media of" << QString::fromStdString(sid)
                         << "failed:" << QString::fromStdString(why);
    depart(sid, roomproto::MEDIA_FAILURE, true);
}

// Keeps the participant, its tracks and its media for the grace time so that resume can pick them
// up. The others are told nothing until the grace ends.
void Room::connectionLost(const std::string &sid, SignalLink *link) {
    Participant *p = bySid(sid);
    // A connection that resume has already replaced may close late, and that must not start a
    // departure.
    if (!p || p->link != link) return;
    p->link = nullptr;
    std::weak_ptr<Room *> alive = _alive;
    p->departure = kit::Clock::I().oneShot(_limits.departureGraceMs, [alive, sid] {
        if (auto a = alive.lock(); a && *a) (*a)->depart(sid, roomproto::SIGNAL_CLOSE, false);
    });
}

// Removes a participant, tells the others and frees its media. Calling it again for the same sid
// does nothing.
void Room::depart(const std::string &sid, roomproto::DisconnectReason reason, bool tellIt) {
    auto it = std::find_if(_participants.begin(), _participants.end(),
                           [&](auto &p) { return p->sid == sid; });
    if (it == _participants.end()) return;
    // Taken out of the list first, so that anything set off below, such as connectionLost from the
    // closing link, no longer finds it. The local owner also keeps sid valid to the end, as join
    // passes a reference to the participant's own field.
    std::unique_ptr<Participant> p = std::move(*it);
    _participants.erase(it);
    if (p->link) {
        SignalLink *link = std::exchange(p->link, nullptr);
        if (tellIt) link->send(leaveMessage(reason));
        link->close();
    }
    // Has to come before the media reset below, since the others' branches hang off this
    // participant's streams.
    for (auto &other : _participants)
        for (auto &t : p->tracks)
            other->media->stopForwarding(t.info.sid());
    // The last update gets a higher version than those before it, and its state is DISCONNECTED.
    ++p->version;
    roomproto::SignalResponse r;
    auto gone = info(*p, State::DISCONNECTED);
    gone.set_disconnect_reason(reason);
    *r.mutable_update()->add_participants() = gone;
    for (auto &other : _participants)
        send(*other, r);
    // The others have just been told of the departure, so the next report need not name this one
    // as silent. Erasing keeps the rest sorted, which the comparison in reportSpeakers relies on.
    _lastSpeakers.erase(std::remove(_lastSpeakers.begin(), _lastSpeakers.end(), sid),
                        _lastSpeakers.end());
    p->media.reset();
    checkEmpty();
}

// Copies the sids first, because depart changes the list. The last departure starts the empty
// countdown, so onEmpty still follows after the grace.
void Room::closeAll(roomproto::DisconnectReason reason) {
    std::vector<std::string> sids;
    for (auto &p : _participants)
        sids.push_back(p->sid);
    for (auto &sid : sids)
        depart(sid, reason, true);
}

// Starts the countdown only when the room is empty and none is running, so repeated calls do not
// put off its end.
void Room::checkEmpty() {
    if (!_participants.empty() || _emptyTimer) return;
    std::weak_ptr<Room *> alive = _alive;
    _emptyTimer = kit::Clock::I().oneShot(_limits.emptyGraceMs, [alive] {
        auto a = alive.lock();
        if (!a || !*a) return;
        Room *self = *a;
        // Clears the finished timer so that a later emptying can start a new one. From here on
        // only the locals a and self are used, not the captured handle.
        self->_emptyTimer.reset();
        if (self->_participants.empty() && self->onEmpty) self->onEmpty();
    });
}

} // namespace localstack::rooms
