#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSystemTrayIcon;

namespace platform {

// One entry of the tray's context menu. A click on it reports its id.
struct TrayMenuItem {
    int id = 0;
    QString key;
    QString label;
    bool disabled = false;
    bool separator = false;

    bool operator==(const TrayMenuItem &) const = default;
};

enum class TrayEventKind {
    leftDown,
    leftUp,
    rightDown,
    rightUp,
    menuItemClick,
};

struct TrayEvent {
    TrayEventKind kind;
    // The clicked item's id, for menuItemClick.
    int itemId = 0;
};

// The program's icon in the system tray. Every call fails with kit::PlatformException when the
// desktop has no tray or the icon cannot be read.
class Tray {
public:
    virtual ~Tray() = default;

    // Whether the desktop shows a system tray at all. Without one, an icon set up later would
    // never be seen, and a hidden window could not be brought back through it.
    virtual bool isAvailable() const = 0;
    // `assetPath` is an asset key such as "assets/tray/tray.ico".
    virtual void setIcon(const QString &assetPath) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setContextMenu(const std::vector<TrayMenuItem> &items) = 0;
    virtual void popUpContextMenu() = 0;
    virtual void destroy() = 0;
    virtual void setListener(std::function<void(TrayEvent)> listener) = 0;

    // A fresh id for a menu item, unique for the process.
    static int nextItemId();

    // The tray in use: the desktop's unless a test installed another.
    static Tray &I();
    // Installs `tray` (not owned); nullptr goes back to the desktop's.
    static void install(Tray *tray);
};

// The desktop's tray through QSystemTrayIcon.
class QtTray : public Tray {
public:
    QtTray();
    ~QtTray() override;

    bool isAvailable() const override;
    void setIcon(const QString &assetPath) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const std::vector<TrayMenuItem> &items) override;
    void popUpContextMenu() override;
    void destroy() override;
    void setListener(std::function<void(TrayEvent)> listener) override;

private:
    struct Parts;
    QSystemTrayIcon &icon();
    std::unique_ptr<Parts> _parts;
    std::function<void(TrayEvent)> _listener;
};

} // namespace platform
