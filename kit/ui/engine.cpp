/*
 * Loads the app library, calls its entry point with UTF-8 arguments and gives the app one view for
 * its root widget. run() passes this engine to the entry, so the app can reach the view and report
 * its first frame while that call is still going on. The view and the plugin registrars are made
 * on first request and the same objects are returned afterwards.
 */
#include "kit/ui/engine.h"

#include <QStackedLayout>
#include <QWidget>

#include <vector>

namespace kit {

Engine::Engine(Project project) : _project(std::move(project)) {}

Engine::~Engine() { delete _view; }

QWidget *Engine::view() {
    if (!_view) {
        _view = new QWidget();
        _view->setObjectName("engineView");
        auto *layout = new QStackedLayout(_view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    return _view;
}

void Engine::reportFirstFrame() {
    if (_firstFrameSeen) return;
    _firstFrameSeen = true;
    if (_onFirstFrame) _onFirstFrame();
}

PluginRegistrar &Engine::registrarForPlugin(const std::string &name) {
    auto &slot = _registrars[name];
    if (!slot) slot = std::make_unique<PluginRegistrar>(*this, name);
    return *slot;
}

bool Engine::run(const QStringList &args, QString *error, int *exitCode) {
    _library.setFileName(_project.aotLibraryPath);
    if (!_library.load()) {
        if (error) *error = _library.errorString();
        return false;
    }
    auto entry = reinterpret_cast<AppEntry>(_library.resolve(kAppEntrySymbol));
    if (!entry) {
        if (error) *error = _library.errorString();
        return false;
    }
    // These arrays own the bytes that argv points into, so they are all in place before the first
    // pointer is taken and stay alive through the call.
    std::vector<QByteArray> utf8;
    utf8.reserve(std::size_t(args.size()));
    for (const auto &a : args)
        utf8.push_back(a.toUtf8());
    std::vector<const char *> argv;
    for (const auto &a : utf8)
        argv.push_back(a.constData());
    // The list ends with a null pointer that is not counted: two arguments give three entries and
    // a count of 2.
    argv.push_back(nullptr);
    const int code = entry(this, int(utf8.size()), argv.data());
    if (exitCode) *exitCode = code;
    return true;
}

} // namespace kit
