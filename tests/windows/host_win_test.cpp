// The host's Windows glue: the taskbar badge of a real window and the wide command line.
#include "host/src/taskbar_channel.h"
#include "host/win32/arguments.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// A message-only window to hang the badge on: it needs no display.
struct PlainWindow {
    PlainWindow() {
        hwnd = CreateWindowExW(0, L"STATIC", L"badge", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    ~PlainWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    HWND hwnd = nullptr;
};

// The system's taskbar object, reached from the program's main-thread apartment, takes the
// drawn overlay for each count and the clearing one.
TEST(WindowsBadge, TheSinkSetsAndClearsTheOverlayOfItsWindow) {
    PlainWindow window;
    ASSERT_NE(window.hwnd, nullptr);
    const auto sink = wirrel::desktopBadgeSink(reinterpret_cast<std::uintptr_t>(window.hwnd));
    for (const std::int32_t count : {1, 42, 100, 0})
        EXPECT_TRUE(sink(count)) << count;
}

TEST(WindowsArguments, TheWideCommandLineReachesTheProgramAsUtf8) {
    // ctest starts this program with "-- --probe=é中😀" after gtest's own arguments.
    const auto arguments = wirrel::win32::CollectEntryArguments();
    const std::string probe = "--probe=\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80";
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), probe), arguments.end());
}

} // namespace
