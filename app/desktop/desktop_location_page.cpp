/*
 * Lets the user enter a place by hand and returns it as the page's result. Pressing the button
 * runs send, which either shows an error and leaves the page open or pops the navigator with the
 * place packed into a generic value. toValue and fromValue are the two ends of that hand-over and
 * have to agree on the three key names.
 */
#include "app/desktop/desktop_location_page.h"

#include "app/l10n/l10n.h"
#include "app/text/map_link.h"
#include "app/ui/app_bar.h"
#include "app/ui/theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sarn {

kit::Value PickedLocation::toValue() const {
    return kit::Value{
        {"latitude", latitude}, {"longitude", longitude}, {"label", label.toStdString()}};
}

// Answers none unless all three keys are there with the expected kinds. Each key is known to exist
// before it is looked up, and its kind before get converts it.
std::optional<PickedLocation> PickedLocation::fromValue(const kit::Value &v) {
    if (!v.is_object() || !v.contains("latitude") || !v.contains("longitude") ||
        !v["latitude"].is_number() || !v["longitude"].is_number() || !v.contains("label") ||
        !v["label"].is_string())
        return std::nullopt;
    return PickedLocation{v["latitude"].get<double>(), v["longitude"].get<double>(),
                          QString::fromStdString(v["label"].get<std::string>())};
}

DesktopLocationPage::DesktopLocationPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DesktopLocationPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(tl(QStringLiteral("发送位置")), true, this));
    auto *body = new QWidget(this);
    // Works with the centred alignment given when body is added to the outer layout: in a window
    // 900 pixels wide the form takes at most 520, leaving at least 190 on each side.
    body->setMaximumWidth(kMaxWidth);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(12);
    auto *intro = new kit::PlainLabel(
        tl(QStringLiteral(
            "桌面版没有应用内地图。你可以使用这台电脑的当前位置，或粘贴从地图网站复制的坐标。")),
        body);
    intro->setWordWrap(true);
    col->addWidget(intro);
    col->addWidget(new kit::PlainLabel(tl(QStringLiteral("纬度,经度")), body));
    _coords = new QLineEdit(body);
    _coords->setObjectName(QStringLiteral("LocationCoords"));
    _coords->setPlaceholderText(QStringLiteral("13.7563, 100.5018"));
    col->addWidget(_coords);
    col->addWidget(new kit::PlainLabel(tl(QStringLiteral("地点说明（选填）")), body));
    _label = new QLineEdit(body);
    _label->setObjectName(QStringLiteral("LocationLabel"));
    col->addWidget(_label);
    _error = new kit::PlainLabel(body);
    _error->setObjectName(QStringLiteral("LocationError"));
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(colors::error.name()));
    // Stays hidden, taking no room in the layout, until a send fails.
    _error->hide();
    col->addWidget(_error);
    _send = new QPushButton(tl(QStringLiteral("发送")), body);
    _send->setObjectName(QStringLiteral("LocationSend"));
    connect(_send, &QPushButton::clicked, this, [this] { send(); });
    col->addWidget(_send);
    // Takes up the spare height, so the fields stay together at the top.
    col->addStretch(1);
    outer->addWidget(body, 1, Qt::AlignHCenter);
}

void DesktopLocationPage::send() {
    const auto at = parseLatLng(_coords->text());
    if (!at) {
        _error->setText(tl(QStringLiteral("请输入「纬度,经度」，例如 13.7563, 100.5018")));
        _error->show();
        return;
    }
    QString label = _label->text().trimmed();
    // A label of nothing but spaces is empty after trimming and is replaced by the coordinates as
    // text.
    if (label.isEmpty()) label = coordText(at->lat, at->lng);
    if (auto *nav = kit::Navigator::of(this))
        nav->pop(PickedLocation{at->lat, at->lng, label}.toValue());
}

} // namespace sarn
