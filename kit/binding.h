#pragma once

#include "kit/binary_messenger.h"

#include <QString>

#include <memory>
#include <optional>

namespace kit {

class EngineHost;

// Connects this copy of kit to the engine that loaded the app. Without an engine (tests) a
// messenger of this process stands in for the platform side.
void attachEngine(EngineHost *engine);
EngineHost *attachedEngine();
DefaultBinaryMessenger &platformMessenger();

// The app's toolkit binding: created once, it sets up the messenger that every channel of the
// app uses by default.
class Binding {
public:
    virtual ~Binding();

    // The binding; a plain one is created on first use when the app made none.
    static Binding &instance();
    static bool exists();

    BinaryMessenger &defaultBinaryMessenger() { return *_messenger; }

    // Forgets the binding, for tests that build a fresh one.
    static void resetForTest();

protected:
    Binding() = default;
    // Called once by the subclass' initialisation; creates the default messenger.
    void initInstances();
    virtual std::unique_ptr<BinaryMessenger> createBinaryMessenger();

    static void setInstance(Binding *binding);

private:
    std::unique_ptr<BinaryMessenger> _messenger;
};

// Reads the app's asset files ("assets/..."), relative to the engine's asset folder.
class Assets {
public:
    // The bytes of `key`; throws kit::Exception "Unable to load asset: <key>" when missing.
    static QByteArray load(const QString &key);
    static std::string loadString(const QString &key);
    // The folder used when no engine is attached (tests point it at the build's data folder).
    static void setRoot(const QString &folder);
    static QString root();
};

} // namespace kit
