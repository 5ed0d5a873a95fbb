/*
 * Puts an icon with a context menu into the desktop's tray and reports clicks to a single
 * listener. Callers reach it through a process-wide slot that falls back to a QtTray built on
 * first use. The Qt icon is created by the first call that needs it and becomes visible when an
 * image is set. Clicks look up the listener when they happen, so it can be set or replaced after
 * the menu.
 */
#include "platform/tray.h"

#include "kit/binding.h"
#include "kit/errors.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace platform {

namespace {

// Returns a reference to the slot itself, so install() can assign through it.
Tray *&installed() {
    static Tray *t = nullptr;
    return t;
}

} // namespace

// Counts from 1, so the default id 0 of a TrayMenuItem is never handed out.
int Tray::nextItemId() {
    static int last = 0;
    return ++last;
}

Tray &Tray::I() {
    if (auto *t = installed()) return *t;
    static QtTray desktop;
    return desktop;
}

void Tray::install(Tray *tray) { installed() = tray; }

// The icon belongs to the application object, so that a tray left up at the end of the
// process goes with it rather than after it.
struct QtTray::Parts {
    QPointer<QSystemTrayIcon> icon;
    QPointer<QMenu> menu;
};

QtTray::QtTray() : _parts(std::make_unique<Parts>()) {}

QtTray::~QtTray() {
    // The guarded pointer is null if the application object has already deleted the icon, and
    // deleting null does nothing.
    delete _parts->icon.data();
    delete _parts->menu.data();
}

bool QtTray::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

QSystemTrayIcon &QtTray::icon() {
    if (!isAvailable()) throw kit::PlatformException("no-tray", "the desktop has no system tray");
    if (!_parts->icon) {
        _parts->icon = new QSystemTrayIcon(QCoreApplication::instance());
        QObject::connect(_parts->icon.data(), &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // The desktop shows the context menu on the right button itself.
                             if (reason == QSystemTrayIcon::Trigger && _listener)
                                 _listener({TrayEventKind::leftDown});
                         });
    }
    return *_parts->icon;
}

void QtTray::setIcon(const QString &assetPath) {
    QSystemTrayIcon &tray = icon();
    QPixmap pixmap;
    // The image is decoded before the tray is touched, so an unreadable file leaves the former
    // icon in place.
    if (!pixmap.loadFromData(kit::Assets::load(assetPath)))
        throw kit::PlatformException("bad-icon",
                                     ("unreadable tray icon " + assetPath).toStdString());
    tray.setIcon(QIcon(pixmap));
    tray.show();
}

void QtTray::setToolTip(const QString &text) { icon().setToolTip(text); }

void QtTray::setContextMenu(const std::vector<TrayMenuItem> &items) {
    QSystemTrayIcon &tray = icon();
    auto *menu = new QMenu();
    for (const auto &item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.label);
        action->setEnabled(!item.disabled);
        // Copied for the lambda, because item refers to the caller's vector, which may be gone at
        // the click.
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, [this, id] {
            if (_listener) _listener({TrayEventKind::menuItemClick, id});
        });
    }
    tray.setContextMenu(menu);
    // The old menu may be the one whose item is being clicked.
    if (_parts->menu) _parts->menu->deleteLater();
    // QSystemTrayIcon does not own its menu, so it is kept here for deletion later.
    _parts->menu = menu;
}

void QtTray::popUpContextMenu() {
    // Called for its check alone: it throws when there is no tray.
    icon();
    if (_parts->menu) _parts->menu->popup(QCursor::pos());
}

void QtTray::destroy() {
    if (_parts->icon) {
        _parts->icon->hide();
        // Deferred because the listener may call destroy() from within a signal of the icon or the
        // menu.
        _parts->icon->deleteLater();
    }
    if (_parts->menu) _parts->menu->deleteLater();
}

void QtTray::setListener(std::function<void(TrayEvent)> listener) {
    _listener = std::move(listener);
}

} // namespace platform
