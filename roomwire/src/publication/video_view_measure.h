#pragma once

#include "roomwire/src/track/track.h"

#include <functional>
#include <optional>

namespace roomwire {

// Where a view of a video track is shown: its laid-out size in logical pixels and the device
// pixel ratio of its screen.
struct VideoViewBox {
    double width = 0;
    double height = 0;
    double devicePixelRatio = 1;
};

// The box of a registered view, or none when the view is not mounted or not laid out yet.
using VideoViewMeasure =
    std::function<std::optional<VideoViewBox>(const VideoTrackViewRegistration &)>;

// Finds the view widget by the registration's key (its object name) among the application's
// widgets. Replaceable, so that tests can supply the views' sizes.
extern VideoViewMeasure videoViewMeasure;

} // namespace roomwire
