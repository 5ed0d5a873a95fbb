#pragma once

#include "app/stores/portals.h"

#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace sarn {

// Opens the portal's address in the external browser when it parses as an http or https
// address with a host; anything else (another scheme, no scheme, a malformed address) is
// ignored. True when it was handed to the browser.
bool openPortal(const Portal &portal);

// The host part of a portal's address; the whole address when it does not parse.
QString portalHost(const QString &url);

// A portal's 44-pixel rounded square: its logo when one loads, else its initial on the colour
// of its id and title.
class _PortalIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 44;

    explicit _PortalIcon(Portal portal, QWidget *parent = nullptr);
    const Portal &portal() const { return _portal; }
    // The colour key: the id followed directly by the title.
    QString colorKey() const { return _portal.id + _portal.title; }
    bool showsLogo() const { return !_logo.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Portal _portal;
    QImage _logo;
};

// The portals the organisation granted the user; a tap opens one in the external browser.
class MoreTab : public QWidget {
    Q_OBJECT
public:
    explicit MoreTab(QWidget *parent = nullptr);

    // The rows in list order (object name "PortalRow").
    std::vector<QWidget *> rows() const { return _rows; }

private:
    void rebuild();

    QStackedWidget *_body;
    QWidget *_list;
    QVBoxLayout *_card;
    std::vector<QWidget *> _rows;
};

} // namespace sarn
