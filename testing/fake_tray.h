#pragma once

#include "platform/tray.h"

#include <QString>

#include <vector>

namespace testing_support {

// A tray that keeps what it was given. Installed while it lives. `failCalls` makes the next
// that many calls fail like a desktop without a tray; `available` false is such a desktop, on
// which every call fails.
class FakeTray : public platform::Tray {
public:
    FakeTray();
    ~FakeTray() override;

    bool isAvailable() const override { return available; }
    void setIcon(const QString &assetPath) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const std::vector<platform::TrayMenuItem> &items) override;
    void popUpContextMenu() override;
    void destroy() override;
    void setListener(std::function<void(platform::TrayEvent)> listener) override;

    void emitEvent(platform::TrayEvent event);
    // Clicks the item of the current menu with `key`; false when there is none.
    bool click(const QString &key);

    bool available = true;
    int failCalls = 0;
    QString icon;
    QString toolTip;
    std::vector<platform::TrayMenuItem> menu;
    int popUps = 0;
    bool destroyed = false;

private:
    void maybeFail();
    std::function<void(platform::TrayEvent)> _listener;
};

} // namespace testing_support
