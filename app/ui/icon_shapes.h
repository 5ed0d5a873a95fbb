#pragma once

#include "app/ui/icons.h"

class QPainter;

namespace sarn::icon_shapes {

// Each draws the kinds of its family in a 24 × 24 design box, the pen already set to `color`
// (2 px, round caps and joins) and no brush, and says whether `kind` was one of them.
bool drawActions(QPainter &p, IconKind kind, const QColor &color);
bool drawPeople(QPainter &p, IconKind kind, const QColor &color);
bool drawConversations(QPainter &p, IconKind kind, const QColor &color);
bool drawMedia(QPainter &p, IconKind kind, const QColor &color);

} // namespace sarn::icon_shapes
