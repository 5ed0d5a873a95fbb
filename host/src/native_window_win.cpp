#include "host/src/native_window.h"

#include "host/win32/theme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include <windows.h>

namespace wirrel {

namespace {

// Re-applies the title bar's theme when the system's colours change.
class ThemeFollower : public QAbstractNativeEventFilter {
public:
    explicit ThemeFollower(HWND window) : _window(window) {}
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
        if (type != "windows_generic_MSG") return false;
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->hwnd == _window && msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
            win32::ApplySystemTheme(_window);
        return false;
    }

private:
    HWND _window;
};

} // namespace

void prepareNativeWindow(QWidget &window) {
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    win32::ApplySystemTheme(hwnd);
    static ThemeFollower follower(hwnd);
    QCoreApplication::instance()->installNativeEventFilter(&follower);
}

} // namespace wirrel
