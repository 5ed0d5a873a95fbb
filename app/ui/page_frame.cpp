/*
 * Styles a page and its scroll area through object names and style sheets.
 */
#include "app/ui/page_frame.h"

#include <QScrollArea>

namespace sarn {

void paintPage(QWidget *page, const QString &objectName, const QColor &colour) {
    page->setObjectName(objectName);
    // A QWidget subclass does not paint a style sheet background without this attribute.
    page->setAttribute(Qt::WA_StyledBackground);
    // QColor::name() gives #rrggbb, so any transparency of the colour is dropped.
    page->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: %2; }").arg(objectName, colour.name()));
}

QScrollArea *columnScrollArea(QWidget *parent, const QString &objectName) {
    auto *area = new QScrollArea(parent);
    area->setObjectName(objectName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return area;
}

} // namespace sarn
