#include "kit/binding.h"

#include "kit/engine_host.h"
#include "kit/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace kit {

namespace {

EngineHost *g_engine = nullptr;
Binding *g_binding = nullptr;
QString g_assetRoot;

// Forwards every call to the platform messenger of the moment.
class PlatformForwarder : public BinaryMessenger {
public:
    Task<BinaryReply> send(const std::string &channel, QByteArray message) override {
        return platformMessenger().send(channel, std::move(message));
    }
    void setMessageHandler(const std::string &channel, MessageHandler handler) override {
        platformMessenger().setMessageHandler(channel, std::move(handler));
    }
};

} // namespace

void attachEngine(EngineHost *engine) { g_engine = engine; }

EngineHost *attachedEngine() { return g_engine; }

DefaultBinaryMessenger &platformMessenger() {
    static DefaultBinaryMessenger local;
    return g_engine ? g_engine->messenger() : local;
}

Binding::~Binding() {
    if (g_binding == this) g_binding = nullptr;
}

Binding &Binding::instance() {
    if (!g_binding) {
        auto *b = new Binding();
        setInstance(b);
        b->initInstances();
    }
    return *g_binding;
}

bool Binding::exists() { return g_binding != nullptr; }

void Binding::setInstance(Binding *binding) { g_binding = binding; }

void Binding::resetForTest() {
    delete g_binding;
    g_binding = nullptr;
}

void Binding::initInstances() {
    if (!_messenger) _messenger = createBinaryMessenger();
}

std::unique_ptr<BinaryMessenger> Binding::createBinaryMessenger() {
    return std::make_unique<PlatformForwarder>();
}

QByteArray Assets::load(const QString &key) {
    QFile f(QDir(root()).filePath(key));
    if (!f.open(QIODevice::ReadOnly)) throw Exception("Unable to load asset: " + key.toStdString());
    return f.readAll();
}

std::string Assets::loadString(const QString &key) { return load(key).toStdString(); }

void Assets::setRoot(const QString &folder) { g_assetRoot = folder; }

QString Assets::root() {
    if (g_engine) return g_engine->assetsPath();
    return g_assetRoot;
}

} // namespace kit
