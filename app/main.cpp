#include "app/desktop/desktop_binding.h"

#include "kit/binding.h"
#include "kit/engine.h"

#include <QWidget>

// The app library's entry point, called by the engine with the arguments after the program name.
extern "C" __attribute__((visibility("default"))) int
sarn_app_entry(kit::EngineHost *engine, int argc, const char *const *argv) {
    (void)argc;
    (void)argv;
    kit::attachEngine(engine);
    sarn::SarnDesktopBinding::ensureInitialized();
    auto *root = new QWidget();
    root->setObjectName("App");
    kit::Binding::instance().runApp(root);
    return 0;
}
