#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace platform {

// What the main window reports to its one listener.
enum class WindowEvent {
    closeRequested,
    focus,
    blur,
    minimize,
    restore,
    enterFullScreen,
};

// The options the main window is brought into before it is first shown. Sizes are logical
// pixels; the window manager applies the screen's scale.
struct WindowOptions {
    QSize size;
    QSize minimumSize;
    QString title;
};

// Drives the program's one top-level window. Calls fail with kit::PlatformException when the
// window is gone.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual void initialize() = 0;
    // Normal title bar, out of full screen, unmaximised, restored, sized, centred on its screen,
    // given its minimum size and title; then shown and focused.
    virtual void showWithOptions(const WindowOptions &options) = 0;
    // While on, a close from the user arrives as WindowEvent::closeRequested instead of closing.
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isFocused() = 0;
    virtual bool isVisible() = 0;
    virtual bool isMinimized() = 0;
    virtual void restore() = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void hide() = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    // Destroys the window; the host's event loop then ends with exit code 0.
    virtual void destroy() = 0;
    virtual void setListener(std::function<void(WindowEvent)> listener) = 0;

    // The window manager in use: the one of the engine's window unless a test installed
    // another.
    static WindowManager &I();
    // Installs `manager` (not owned); nullptr goes back to the engine's window.
    static void install(WindowManager *manager);
};

// A window manager over a Qt top-level widget.
class QtWindowManager : public WindowManager {
public:
    // `window` is the top-level widget; when null, the engine's view's window is taken on
    // `initialize`.
    explicit QtWindowManager(QWidget *window = nullptr);
    ~QtWindowManager() override;

    void initialize() override;
    void showWithOptions(const WindowOptions &options) override;
    void setPreventClose(bool prevent) override;
    bool isFocused() override;
    bool isVisible() override;
    bool isMinimized() override;
    void restore() override;
    void show() override;
    void focus() override;
    void hide() override;
    void setSkipTaskbar(bool skip) override;
    void destroy() override;
    void setListener(std::function<void(WindowEvent)> listener) override;

private:
    class Filter;
    QWidget &window();

    QWidget *_window;
    Filter *_filter = nullptr;
    bool _preventClose = false;
    std::function<void(WindowEvent)> _listener;
};

} // namespace platform
