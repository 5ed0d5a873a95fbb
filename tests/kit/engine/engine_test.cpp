#include "kit/engine.h"
#include "kit/binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The real app library, loaded the way the program loads it: the engine resolves the entry,
// hands over the arguments, and reports the first frame once the app's root has been painted.
TEST(EngineTest, LoadsTheAppLibraryAndReportsTheFirstFrame) {
    const QDir data(kit::Assets::root());
    kit::Engine engine({data.absolutePath(), data.filePath("icudtl.dat"), data.filePath("app.so")});
    int frames = 0;
    engine.setFirstFrameCallback([&] { ++frames; });
    QString error;
    int code = -1;
    ASSERT_TRUE(engine.run({"--flag"}, &error, &code)) << error.toStdString();
    EXPECT_EQ(code, 0);

    QWidget window;
    window.resize(200, 100);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(engine.view());
    window.show();
    QElapsedTimer t;
    t.start();
    while (frames == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents();
    EXPECT_EQ(frames, 1);
    EXPECT_NE(engine.view()->findChild<QWidget *>("App"), nullptr);
    engine.view()->setParent(nullptr);
}

TEST(EngineTest, MissingAppLibraryIsReported) {
    kit::Engine engine({"/nonexistent", "/nonexistent/icudtl.dat", "/nonexistent/app.so"});
    QString error;
    EXPECT_FALSE(engine.run({}, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
