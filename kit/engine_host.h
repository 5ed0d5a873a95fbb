#pragma once

#include "kit/binary_messenger.h"

#include <QString>

#include <memory>

class QWidget;

namespace kit {

// What the engine offers the app library. The app library holds its own copy of kit, so the app
// reaches the host's engine only through this interface.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual DefaultBinaryMessenger &messenger() = 0;
    // The engine's view: the app puts its root widget in it.
    virtual QWidget *view() = 0;
    // Called by the app once its first frame is on screen.
    virtual void reportFirstFrame() = 0;
    // The folder that asset keys such as "assets/i18n/en.json" are resolved against.
    virtual QString assetsPath() const = 0;
};

// The folders and files the engine is started with.
struct Project {
    QString assetsPath;
    QString icuDataPath;
    QString aotLibraryPath;

    // The project of a data folder beside the executable ("data" in the shipped program).
    static Project inFolder(const QString &folder);
};

// Gives a native plugin the engine's messenger and view.
class PluginRegistrar {
public:
    PluginRegistrar(EngineHost &engine, std::string name)
        : _engine(engine), _name(std::move(name)) {}
    const std::string &name() const { return _name; }
    DefaultBinaryMessenger &messenger() { return _engine.messenger(); }
    QWidget *view() { return _engine.view(); }

private:
    EngineHost &_engine;
    std::string _name;
};

// The app library's entry point: the engine, then the arguments after the program name.
using AppEntry = int (*)(EngineHost *engine, int argc, const char *const *argv);
inline constexpr char kAppEntrySymbol[] = "sarn_app_entry";

} // namespace kit
