// The published video track's reactions to the server: which layers to send, which extra codecs
// to add, the degradation preference, and new media for the extra codecs.

#include "roomwire/src/track/local_video_track.h"

#include "kit/errors.h"
#include "roomwire/src/support/logger.h"

#include <QString>

#include <algorithm>

namespace roomwire {

namespace {

// Folds codec names for comparison, so that "VP9" and "vp9" are equal.
std::string lower(const std::string &s) {
    return QString::fromStdString(s).toLower().toStdString();
}

// Log text such as "[LOW:off, HIGH:on]". A size above 1 means that more than the bracket has been
// written, so a separator is due.
std::string qualitiesText(const std::vector<roomproto::SubscribedQuality> &qualities) {
    std::string s = "[";
    for (const auto &q : qualities) {
        if (s.size() > 1) s += ", ";
        s += roomproto::VideoQuality_Name(q.quality()) + ":" + (q.enabled() ? "on" : "off");
    }
    return s + "]";
}

std::string codecsText(const std::vector<roomproto::SubscribedCodec> &codecs) {
    std::string s = "[";
    for (const auto &c : codecs) {
        if (s.size() > 1) s += ", ";
        std::vector<roomproto::SubscribedQuality> q(c.qualities().begin(), c.qualities().end());
        s += c.codec() + " " + qualitiesText(q);
    }
    return s + "]";
}

// Narrows a forced update to codecs with at least one layer switched off; with every layer on, or
// none listed, the answer is false.
bool hasPausedLayer(const roomproto::SubscribedCodec &c) {
    return std::any_of(c.qualities().begin(), c.qualities().end(),
                       [](const auto &q) { return !q.enabled(); });
}

// Every rid other than "h" and "q" counts as HIGH, "f" and unknown names alike.
roomproto::VideoQuality qualityOfRid(const std::string &rid) {
    if (rid == "h") return roomproto::MEDIUM;
    if (rid == "q") return roomproto::LOW;
    return roomproto::HIGH;
}

// The layer that encoding `e` of `count` sends, as the publish announced it: a lone encoding
// without a rid (an engine that sends one encoding gets the largest one, its rid stripped) is
// the HIGH layer, so that the server's wish for HIGH keeps it on.
roomproto::VideoQuality qualityOfEncoding(const webrtc::RtpEncoding &e, std::size_t count) {
    // An empty rid is treated like a missing one. Example: a single unnamed encoding gives HIGH,
    // while an unnamed one among three is read as "q" and gives LOW.
    const bool named = e.rid && !e.rid->empty();
    if (!named && count == 1) return roomproto::HIGH;
    return qualityOfRid(named ? *e.rid : "q");
}

// Copies the message's repeated field, so the layer methods can change their list without touching
// the message.
std::vector<roomproto::SubscribedQuality> qualitiesOf(const roomproto::SubscribedCodec &c) {
    return {c.qualities().begin(), c.qualities().end()};
}

} // namespace

// Starts from the encodings the sender holds now, and gives up with a log line when there is no
// transceiver, no sender or no encoding to switch.
kit::Task<>
LocalVideoTrack::setPublishingLayers(std::vector<roomproto::SubscribedQuality> qualities,
                                     bool isSVC, bool force) {
    logger().fine([&] { return "Update publishing layers: " + qualitiesText(qualities); });
    if (!transceiver) {
        logger().fine("Update publishing layers: sender is null");
        co_return;
    }
    auto s = sender();
    const auto params = s ? s->getParameters() : webrtc::RtpParameters{};
    if (!s || params.encodings.empty()) {
        logger().fine("Update publishing layers: sender params are null");
        co_return;
    }
    kit::Task<> applied =
        setPublishingLayersForSender(s, params.encodings, std::move(qualities), force, isSVC);
    co_await std::move(applied);
}

// Writes to the sender only when an active flag differs from the wish or `force` is set. Being
// static and taking its arguments by value, it serves the main sender and the extra codecs alike
// and does not need the track to outlive the wait.
kit::Task<> LocalVideoTrack::setPublishingLayersForSender(
    webrtc::SenderPtr sender, std::vector<webrtc::RtpEncoding> encodings,
    std::vector<roomproto::SubscribedQuality> qualities, bool force, bool isSVC) {
    logger().fine([&] { return "Update publishing layers: " + qualitiesText(qualities); });
    // SVC layers build on each other: any wanted layer needs all of them.
    if (isSVC &&
        std::any_of(qualities.begin(), qualities.end(), [](const auto &q) { return q.enabled(); }))
        for (auto &q : qualities)
            q.set_enabled(true);

    // Starting from `force` makes the write happen even when all flags already agree.
    bool changed = force;
    // Example: q, h and f are active and the wishes are LOW on, MEDIUM off. Then q stays on, h is
    // switched off, and f keeps its state because HIGH is not listed.
    for (auto &e : encodings) {
        const auto quality = qualityOfEncoding(e, encodings.size());
        auto it = std::find_if(qualities.begin(), qualities.end(),
                               [&](const auto &q) { return q.quality() == quality; });
        if (it == qualities.end()) continue;
        if (e.active != it->enabled()) {
            e.active = it->enabled();
            logger().fine("setting layer " + roomproto::VideoQuality_Name(quality) + " to " +
                          (it->enabled() ? "enabled" : "disabled"));
            changed = true;
        }
    }
    if (!changed) co_return;
    // WebRTC ties setParameters to the latest getParameters, so the parameters are read again just
    // before the write and only their encodings are replaced.
    auto params = sender->getParameters();
    params.encodings = std::move(encodings);
    // A refused or failing setParameters ends as a warning, so it does not stop
    // setPublishingCodecs from going on to the next codec.
    try {
        kit::Task<bool> set = sender->setParameters(params);
        const bool ok = co_await std::move(set);
        if (!ok) logger().warning("Failed to update sender parameters");
    } catch (...) {
        logger().warning("Failed to update sender parameters " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

// Walks the server's list. The entry for the track's main codec goes to the main sender, an entry
// for a recorded extra codec goes to that codec's sender, and a wanted codec without a record goes
// into the result. Nothing is added here; that is left to the caller.
kit::Task<std::vector<std::string>>
LocalVideoTrack::setPublishingCodecs(std::vector<roomproto::SubscribedCodec> subscribedCodecs,
                                     bool force) {
    logger().fine([&] { return "setPublishingCodecs " + codecsText(subscribedCodecs); });
    auto weak = weak_from_this();
    std::vector<std::string> result;
    // With no codec set on the track, entries cannot be matched by name. The first entry's layers
    // go to the main sender, and the return comes before _subscribedCodecs is updated.
    if (!codec && !subscribedCodecs.empty()) {
        const auto &first = subscribedCodecs.front();
        kit::Task<> applied = setPublishingLayers(qualitiesOf(first), isSVCCodec(first.codec()),
                                                  force && hasPausedLayer(first));
        co_await std::move(applied);
        co_return result;
    }
    // Kept for refreshSubscribedCodecs, and stored before the loop's first wait.
    _subscribedCodecs = subscribedCodecs;
    for (const auto &entry : subscribedCodecs) {
        // The track may have gone during the previous entry's wait. The result lives in the
        // coroutine's own frame and can still be returned.
        if (weak.expired()) co_return result;
        const bool layerForce = force && hasPausedLayer(entry);
        const bool svc = lower(entry.codec()) == "vp9" || lower(entry.codec()) == "av1";
        if (codec && lower(entry.codec()) == lower(*codec)) {
            kit::Task<> applied = setPublishingLayers(qualitiesOf(entry), svc, layerForce);
            co_await std::move(applied);
            continue;
        }
        logger().fine([&] { return "setPublishingCodecs " + codecsText(subscribedCodecs); });
        // Looked up anew for each entry: addSimulcastTrack may have grown the vector during a wait
        // and moved its elements.
        auto *info = simulcastCodec(entry.codec());
        if (!info) {
            // Only a codec with at least one enabled quality is reported; an entry with every
            // layer off asks for nothing new.
            if (std::any_of(entry.qualities().begin(), entry.qualities().end(),
                            [](const auto &q) { return q.enabled(); }))
                result.push_back(lower(entry.codec()));
            continue;
        }
        // The codec is recorded but has no sender yet, so it is neither reported again nor
        // updated.
        if (!info->sender) continue;
        kit::Task<> applied = setPublishingLayersForSender(info->sender, info->encodings,
                                                           qualitiesOf(entry), layerForce, svc);
        co_await std::move(applied);
    }
    co_return result;
}

// Repeats the last stored wish with `force`, so codecs with a paused layer are written even if
// their flags already agree.
kit::Task<> LocalVideoTrack::refreshSubscribedCodecs() {
    if (_subscribedCodecs.empty()) co_return;
    try {
        // The list is passed by value, so the assignment to _subscribedCodecs inside the call does
        // not disturb the loop that walks it.
        kit::Task<std::vector<std::string>> refreshed =
            setPublishingCodecs(_subscribedCodecs, true);
        co_await std::move(refreshed);
    } catch (...) {
        logger().warning("Failed to refresh subscribed codecs: " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

// The pointer leads into _simulcastCodecs and must not be kept across an add or a clear.
SimulcastTrackInfo *LocalVideoTrack::simulcastCodec(const std::string &name) {
    for (auto &info : _simulcastCodecs)
        if (info.codec == name) return &info;
    return nullptr;
}

// The duplicate check comes first, so a refused add leaves the list unchanged. A new record starts
// with the track's present media and no sender. The returned reference holds only until the next
// add or clear.
SimulcastTrackInfo &LocalVideoTrack::addSimulcastTrack(const std::string &name,
                                                       std::vector<webrtc::RtpEncoding> encodings) {
    if (simulcastCodec(name)) throw kit::StateError(name + " already added");
    _simulcastCodecs.push_back({name, mediaStreamTrack(), nullptr, std::move(encodings)});
    return _simulcastCodecs.back();
}

// The preference is stored first because applyDegradationPreference reads the member, not an
// argument. It is kept even when no sender exists yet.
kit::Task<> LocalVideoTrack::setDegradationPreference(std::string preference) {
    _degradationPreference = preference;
    auto weak = weak_from_this();
    kit::Task<> main = applyDegradationPreference(sender());
    co_await std::move(main);
    // Copies: the table may change while a sender applies.
    std::vector<webrtc::SenderPtr> extra;
    for (const auto &info : _simulcastCodecs)
        extra.push_back(info.sender);
    for (const auto &s : extra) {
        if (weak.expired()) co_return;
        kit::Task<> applied = applyDegradationPreference(s);
        co_await std::move(applied);
    }
}

// Ignores a null sender, so setDegradationPreference can pass on extra codecs that have none yet.
kit::Task<> LocalVideoTrack::applyDegradationPreference(webrtc::SenderPtr s) {
    if (!s || !_degradationPreference) co_return;
    // `p` refers into the member, which another call may replace during the wait, so it is used
    // only before that.
    const auto &p = *_degradationPreference;
    // Example: "balanced" passes through as it is, while "sharp" becomes
    // "maintainFramerateAndResolution".
    const bool known = p == "maintainFramerate" || p == "maintainResolution" || p == "balanced";
    auto params = s->getParameters();
    params.degradationPreference = known ? p : "maintainFramerateAndResolution";
    try {
        kit::Task<bool> set = s->setParameters(params);
        co_await std::move(set);
    } catch (...) {
        logger().warning("Failed to set degradation preference on sender " +
                             kit::describe(std::current_exception()),
                         std::current_exception());
    }
}

// Runs after a camera switch and through afterSenderReplaced. A record without a sender has
// nothing to replace and only gets its stored media track set.
void LocalVideoTrack::replaceTrackForMultiCodecSimulcast(webrtc::TrackPtr mediaTrack) {
    for (auto &info : _simulcastCodecs) {
        if (info.sender) kit::launch(info.sender->replaceTrack(mediaTrack), "extra codec track");
        info.mediaTrack = mediaStreamTrack();
    }
}

} // namespace roomwire
