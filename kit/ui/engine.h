#pragma once

#include "kit/engine_host.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace kit {

// The engine of the program: it loads the app library, hands it the messenger and a view to put
// its root widget in, and learns of the app's first frame.
class Engine : public EngineHost {
public:
    explicit Engine(Project project);
    ~Engine() override;

    const Project &project() const { return _project; }

    // Loads the app library and calls its entry point with `args`. False, with `error` set, when
    // the library or its entry cannot be loaded; the entry's own exit code goes to `exitCode`.
    bool run(const QStringList &args, QString *error = nullptr, int *exitCode = nullptr);

    void setFirstFrameCallback(std::function<void()> fn) { _onFirstFrame = std::move(fn); }
    PluginRegistrar &registrarForPlugin(const std::string &name);

    DefaultBinaryMessenger &messenger() override { return _messenger; }
    QWidget *view() override;
    void reportFirstFrame() override;
    QString assetsPath() const override { return _project.assetsPath; }

private:
    Project _project;
    DefaultBinaryMessenger _messenger;
    QWidget *_view = nullptr;
    QLibrary _library;
    std::function<void()> _onFirstFrame;
    bool _firstFrameSeen = false;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> _registrars;
};

} // namespace kit
