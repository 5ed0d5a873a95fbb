/*
 * Measures video views through Qt's widget list.
 */
#include "roomwire/src/publication/video_view_measure.h"

#include <QApplication>
#include <QWidget>

namespace roomwire {

namespace {

std::optional<VideoViewBox> measureWidget(const VideoTrackViewRegistration &registration) {
    const QString key = QString::fromStdString(registration.key);
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->objectName() != key) continue;
        // The first widget with the key decides: if it is hidden or has no area, the result is
        // none and no later namesake is tried.
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return std::nullopt;
        return VideoViewBox{double(w->width()), double(w->height()), w->devicePixelRatioF()};
    }
    return std::nullopt;
}

} // namespace

VideoViewMeasure videoViewMeasure = measureWidget;

} // namespace roomwire
