#pragma once

#include "roomwire/src/track/options.h"
#include "roomwire/src/track/track.h"

#include <memory>
#include <optional>
#include <string>

namespace roomwire {

// A track of the user's own media. Muting releases the device; unmuting captures it again with
// the current options and hands the new media track to the sender.
class LocalTrack : public Track {
public:
    bool published() const { return _published; }
    bool mediaTrackDisposed() const { return _mediaTrackDisposed; }
    // The codec a video track was published with; absent before.
    std::optional<std::string> codec;

    virtual LocalTrackOptions currentOptions() const = 0;
    // Fails with kit::ArgumentError "options must be a <kind>" for another kind of options.
    virtual void setCurrentOptions(LocalTrackOptions options) = 0;

    // Stops, then releases the media; true when it released it.
    kit::Task<bool> stop() override;
    kit::Task<bool> mute();
    kit::Task<bool> unmute();
    // Captures again with `options` (or the current ones) and sends the new media track. A track
    // that was never published fails with TrackCreateException "could not restart track".
    kit::Task<> restartTrack(std::optional<LocalTrackOptions> options = std::nullopt);
    bool onPublish();
    bool onUnpublish();

    // The capture constraint map of `options`.
    static kit::Value constraintsFor(const LocalTrackOptions &options);
    // Captures media for `options`; a result without a track of the needed kind fails with
    // TrackCreateException.
    static kit::Task<webrtc::StreamPtr> createStream(std::shared_ptr<webrtc::Engine> rtc,
                                                     LocalTrackOptions options);

protected:
    LocalTrack(roomproto::TrackType kind, TrackSource source, webrtc::StreamPtr stream,
               webrtc::TrackPtr track, std::shared_ptr<webrtc::Engine> rtc);

    // A restart's new media track went to the main sender; a video track sends it to its extra
    // codecs too.
    virtual void afterSenderReplaced(const webrtc::TrackPtr &) {}

    std::shared_ptr<webrtc::Engine> _rtc;

private:
    kit::Task<bool> disposeMediaTrack(bool stopped);
    kit::Task<bool> stopKeepingProcessor();

    bool _published = false;
    bool _mediaTrackDisposed = false;
};

} // namespace roomwire
