#include "platform/prefs.h"

#include "kit/errors.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <limits>

namespace platform {

namespace {

Prefs *g_testPrefs = nullptr;
// Opened once and never destroyed: every write is synced as it happens, so nothing is lost at
// exit, and QSettings must not be torn down after the application object has gone.
SettingsPrefs *g_prefs = nullptr;

const char *kindName(const kit::Value &v) {
    if (v.is_string()) return "a text";
    if (v.is_boolean()) return "a boolean";
    if (v.is_number_integer()) return "an integer";
    if (v.is_number_float()) return "a double";
    if (v.is_array()) return "a list";
    return "another kind of value";
}

[[noreturn]] void wrongKind(const std::string &key, const kit::Value &v, const char *wanted) {
    throw kit::FormatError("preference \"" + key + "\" holds " + kindName(v) + ", not " + wanted);
}

void checkKey(const std::string &key) {
    if (key.empty()) throw kit::ArgumentError("empty preference key");
}

bool isTextList(const kit::Value &v) {
    if (!v.is_array()) return false;
    for (const auto &e : v)
        if (!e.is_string()) return false;
    return true;
}

// QSettings reads "/" as a group separator (and "\" as one on some platforms), which would fold
// "a//b" into "a/b"; both are escaped so that every key stays a key of its own.
QString settingsKey(const std::string &key) {
    QString out;
    for (QChar c : QString::fromStdString(key)) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

std::string describeStatus(QSettings::Status s) {
    switch (s) {
    case QSettings::NoError:
        return "no error";
    case QSettings::AccessError:
        return "access error";
    case QSettings::FormatError:
        return "format error";
    }
    return "unknown error";
}

} // namespace

Prefs::~Prefs() = default;

kit::Task<Prefs *> Prefs::instance() {
    if (g_testPrefs) {
        g_testPrefs->checkAvailable();
        co_return g_testPrefs;
    }
    if (!g_prefs) g_prefs = SettingsPrefs::open(SettingsPrefs::defaultFile()).release();
    co_return g_prefs;
}

void Prefs::installForTest(Prefs *prefs) { g_testPrefs = prefs; }

std::optional<std::string> Prefs::getString(const std::string &key) {
    checkKey(key);
    auto v = read(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongKind(key, *v, "a text");
    return v->get<std::string>();
}

std::optional<std::int64_t> Prefs::getInt(const std::string &key) {
    checkKey(key);
    auto v = read(key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) wrongKind(key, *v, "an integer");
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        throw kit::FormatError("preference \"" + key + "\" is out of the integer range");
    return v->get<std::int64_t>();
}

std::optional<bool> Prefs::getBool(const std::string &key) {
    checkKey(key);
    auto v = read(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongKind(key, *v, "a boolean");
    return v->get<bool>();
}

std::optional<double> Prefs::getDouble(const std::string &key) {
    checkKey(key);
    auto v = read(key);
    if (!v) return std::nullopt;
    if (!v->is_number_float()) wrongKind(key, *v, "a double");
    return v->get<double>();
}

std::optional<std::vector<std::string>> Prefs::getStringList(const std::string &key) {
    checkKey(key);
    auto v = read(key);
    if (!v) return std::nullopt;
    if (!isTextList(*v)) wrongKind(key, *v, "a text list");
    return v->get<std::vector<std::string>>();
}

bool Prefs::containsKey(const std::string &key) {
    checkKey(key);
    return read(key).has_value();
}

kit::Task<> Prefs::checkedWrite(std::string key, std::optional<kit::Value> value) {
    checkKey(key);
    kit::Task<> w = write(key, std::move(value));
    co_await std::move(w);
}

kit::Task<> Prefs::setString(const std::string &key, std::string value) {
    return checkedWrite(key, kit::Value(std::move(value)));
}

kit::Task<> Prefs::setInt(const std::string &key, std::int64_t value) {
    return checkedWrite(key, kit::Value(value));
}

kit::Task<> Prefs::setBool(const std::string &key, bool value) {
    return checkedWrite(key, kit::Value(value));
}

kit::Task<> Prefs::setDouble(const std::string &key, double value) {
    return checkedWrite(key, kit::Value(value));
}

kit::Task<> Prefs::setStringList(const std::string &key, std::vector<std::string> value) {
    return checkedWrite(key, kit::Value(std::move(value)));
}

kit::Task<> Prefs::remove(const std::string &key) { return checkedWrite(key, std::nullopt); }

// --- SettingsPrefs ---

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Drafts, remarks and caches are the user's alone: the store's folder and file are made private
// whatever the umask made them. A missing file is created private before it is written, since a
// save replaces the file by a new one that takes over the old one's permissions (and a new one
// gets the umask's). Windows keeps the per-user folders private by their access lists and maps
// these permissions to the read-only attribute alone, so there only the file is made.
void makePrivate(const QString &file) {
    QFile created(file);
    if (!created.exists() && !created.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile) &&
        !created.exists())
        throw kit::PlatformException("prefs-unavailable", "cannot create " + file.toStdString() +
                                                              ": " +
                                                              created.errorString().toStdString());
    created.close();
#ifndef Q_OS_WIN
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFile::setPermissions(folder, kOwnerFile | QFileDevice::ExeOwner) ||
        !QFile::setPermissions(file, kOwnerFile))
        throw kit::PlatformException("prefs-unavailable",
                                     "cannot make " + file.toStdString() + " private");
#endif
}

} // namespace

SettingsPrefs::SettingsPrefs(std::unique_ptr<QSettings> settings)
    : _settings(std::move(settings)) {}

SettingsPrefs::~SettingsPrefs() = default;

QString SettingsPrefs::defaultFile() {
    return QDir(Paths::applicationSupport()).filePath(QStringLiteral("preferences.ini"));
}

std::unique_ptr<SettingsPrefs> SettingsPrefs::open(const QString &file) {
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw kit::PlatformException("prefs-unavailable",
                                     "cannot create the folder " + folder.toStdString());
    makePrivate(file);
    auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError)
        throw kit::PlatformException("prefs-unavailable", describeStatus(settings->status()) +
                                                              " on " + file.toStdString());
    return std::unique_ptr<SettingsPrefs>(new SettingsPrefs(std::move(settings)));
}

std::optional<kit::Value> SettingsPrefs::read(const std::string &key) {
    const QVariant raw = _settings->value(settingsKey(key));
    if (!raw.isValid()) return std::nullopt;
    // Values are written as JSON text; anything else was put there by hand.
    if (raw.typeId() != QMetaType::QString)
        throw kit::FormatError("preference \"" + key + "\" is not a stored value");
    const std::string text = raw.toString().toStdString();
    kit::Value v = kit::Value::parse(text, nullptr, false);
    if (v.is_discarded() || !(v.is_string() || v.is_boolean() || v.is_number() || isTextList(v)))
        throw kit::FormatError("preference \"" + key + "\" is not a stored value");
    return v;
}

kit::Task<> SettingsPrefs::write(std::string key, std::optional<kit::Value> value) {
    // QSettings keeps the first error for the life of the object, so each write gets an object
    // of its own (they share the file's contents in memory) and a failure stays that write's.
    // A failed write may remain in that shared memory and reach the disk with a later write.
    // A file removed since the store opened comes back private.
    if (!QFile::exists(_settings->fileName()) && QFileInfo(_settings->fileName()).dir().exists())
        makePrivate(_settings->fileName());
    QSettings settings(_settings->fileName(), QSettings::IniFormat);
    const QString k = settingsKey(key);
    if (value)
        settings.setValue(k, QString::fromStdString(value->dump()));
    else
        settings.remove(k);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw kit::PlatformException("prefs-write", describeStatus(settings.status()) +
                                                        " writing \"" + key + "\"");
    co_return;
}

} // namespace platform
