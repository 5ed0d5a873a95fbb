/*
 * Loads a real app library through the engine and checks what the host gets back: the first-frame
 * callback, the entry's exit code, or an error text when loading fails.
 */
#include "kit/ui/engine.h"
#include "kit/binding.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// An app library loaded the way the program loads data/app.so: the engine resolves the entry,
// hands over the arguments, and reports the first frame once the app's root has been painted.
TEST(EngineTest, LoadsTheAppLibraryAndReportsTheFirstFrame) {
    const QDir data(kit::Assets::root());
    kit::Engine engine({data.absolutePath(), data.filePath("icudtl.dat"), SARN_TEST_APP});
    int frames = 0;
    engine.setFirstFrameCallback([&] { ++frames; });
    QString error;
    // Neither 0 nor a code the test expects, so the check below proves that run() wrote it.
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
    // Painting needs the event loop, so events are pumped until the first frame; after five
    // seconds the check below fails instead of hanging.
    while (frames == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents();
    EXPECT_EQ(frames, 1);
    auto *root = engine.view()->findChild<QWidget *>("App");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("args").toStringList(), QStringList{"--flag"});
    // The window is destroyed before the engine and deletes its child widgets, so the engine's
    // view has to be detached first.
    engine.view()->setParent(nullptr);
}

TEST(EngineTest, TheEntrysExitCodeReachesTheHost) {
    const QDir data(kit::Assets::root());
    kit::Engine engine({data.absolutePath(), data.filePath("icudtl.dat"), SARN_TEST_APP});
    int code = 0;
    // A non-zero exit code is not a loading failure: run() still returns true.
    ASSERT_TRUE(engine.run({"--fail"}, nullptr, &code));
    EXPECT_EQ(code, 3);
}

TEST(EngineTest, MissingAppLibraryIsReported) {
    kit::Engine engine({"/nonexistent", "/nonexistent/icudtl.dat", "/nonexistent/app.so"});
    QString error;
    EXPECT_FALSE(engine.run({}, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
