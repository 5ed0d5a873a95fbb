// A tiny app library for the engine's tests: its entry shows a root widget named "App" and
// records the arguments it was given.
#include "kit/binding.h"
#include "kit/engine_host.h"
#include "kit/ui/run_app.h"

#include <QWidget>

extern "C" __attribute__((visibility("default"))) int
sarn_app_entry(kit::EngineHost *engine, int argc, const char *const *argv) {
    kit::attachEngine(engine);
    auto *root = new QWidget();
    root->setObjectName(QStringLiteral("App"));
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    root->setProperty("args", args);
    kit::runApp(root);
    return argc == 1 && args.front() == QStringLiteral("--fail") ? 3 : 0;
}
