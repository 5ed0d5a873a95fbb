#include "host/src/host_window.h"

#include "kit/ui/host_engine.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include <cstdio>

namespace wirrel {

namespace {

constexpr int kOriginX = 10;
constexpr int kOriginY = 10;
constexpr int kWidth = 1120;
constexpr int kHeight = 760;

} // namespace

int runHost(QApplication &qt) {
    kit::Engine engine(kit::Project::inFolder("data"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Sarn Me"));
    // Logical pixels; Qt applies the monitor's scale factor.
    window.setGeometry(kOriginX, kOriginY, kWidth, kHeight);
    window.setCentralWidget(engine.view());
    engine.setFirstFrameCallback([&window] { window.show(); });

    QStringList args = qt.arguments();
    if (!args.isEmpty()) args.removeFirst();

    QString error;
    int entryCode = 0;
    if (!engine.run(args, &error, &entryCode)) {
        std::fprintf(stderr, "failed to start the app library: %s\n", qPrintable(error));
        return 1;
    }
    if (entryCode != 0) return entryCode;
    // The window is shown on the first frame; it may already be up.
    window.winId();
    const int code = qt.exec();
    // The engine's view belongs to the engine.
    window.takeCentralWidget();
    return code;
}

} // namespace wirrel
