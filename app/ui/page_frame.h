#pragma once

#include <QColor>
#include <QString>

class QScrollArea;
class QWidget;

namespace sarn {

// Names `page` `objectName` and paints its background in `colour`. The style rule is keyed by
// the name, so the page's children keep their own backgrounds.
void paintPage(QWidget *page, const QString &objectName, const QColor &colour);

// A frameless scroll area named `objectName` that fits its content to its width, never scrolls
// sideways, and lets the page's colour show through.
QScrollArea *columnScrollArea(QWidget *parent, const QString &objectName);

} // namespace sarn
