#pragma once

#include "platform/window_manager.h"

#include <string>
#include <vector>

namespace testing_support {

// A window that exists only as flags. Installed while it lives. Records every call by name in
// order ("show", "restore", ...), so tests can check what was asked and in which order.
class FakeWindowManager : public platform::WindowManager {
public:
    FakeWindowManager();
    ~FakeWindowManager() override;

    void initialize() override;
    void showWithOptions(const platform::WindowOptions &options) override;
    void setPreventClose(bool prevent) override;
    bool isFocused() override { return focused; }
    bool isVisible() override { return visible; }
    bool isMinimized() override { return minimized; }
    void restore() override;
    void show() override;
    void focus() override;
    void hide() override;
    void setSkipTaskbar(bool skip) override;
    void destroy() override;
    void setListener(std::function<void(platform::WindowEvent)> listener) override;

    // Delivers a window event as the platform would; a closing event honours prevent-close.
    void emitEvent(platform::WindowEvent event);
    // A user's close: a close-requested event while prevented, else the window goes.
    void userClose();

    // initialize() fails like a program without a window.
    bool failInitialize = false;
    bool focused = false;
    bool visible = false;
    bool minimized = false;
    bool preventClose = false;
    bool skipTaskbar = true;
    bool destroyed = false;
    platform::WindowOptions options;
    std::vector<std::string> calls;

private:
    std::function<void(platform::WindowEvent)> _listener;
};

} // namespace testing_support
