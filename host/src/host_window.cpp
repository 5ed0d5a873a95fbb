#include "host/src/host_window.h"

#include "host/src/native_window.h"
#include "host/src/taskbar_channel.h"
#include "kit/ui/engine.h"

#include <QApplication>
#include <QMainWindow>
#include <QPixmap>

#include <cstdio>

namespace wirrel {

namespace {

// Logical pixels; Qt applies the monitor's scale (scaleToDpi in window_geometry.h).
constexpr int kOriginX = 10;
constexpr int kOriginY = 10;
constexpr int kWidth = 1120;
constexpr int kHeight = 760;

} // namespace

int runHost(QApplication &qt, const std::vector<std::string> &arguments,
            const kit::Project &project) {
    kit::Engine engine(project);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Sarn Me"));
    window.setGeometry(kOriginX, kOriginY, kWidth, kHeight);
    window.setCentralWidget(engine.view());
    prepareNativeWindow(window);
    installTaskbarChannel(engine.messenger(), desktopBadgeSink(window.winId()));
    // Never shown empty: the window comes up with the app's first frame.
    engine.setFirstFrameCallback([&window] { window.show(); });

    QStringList args;
    for (const auto &a : arguments)
        args << QString::fromStdString(a);

    QString error;
    int entryCode = 0;
    const bool started = engine.run(args, &error, &entryCode);
    // The first frame is asked for once, off screen, so that it comes even when the app shows
    // nothing by itself; an app that shows the window first has its frame anyway.
    QMetaObject::invokeMethod(
        &window,
        [&window] {
            if (window.isVisible()) return;
            QPixmap frame(window.size());
            window.render(&frame);
        },
        Qt::QueuedConnection);
    const int code = !started ? 1 : entryCode != 0 ? entryCode : qt.exec();
    if (!started) std::fprintf(stderr, "failed to start the app library: %s\n", qPrintable(error));
    // The engine's view belongs to the engine.
    window.takeCentralWidget();
    return code;
}

} // namespace wirrel
