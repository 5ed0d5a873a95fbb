#pragma once

#include "kit/task.h"
#include "kit/value.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace platform {

// The app's key-value preferences store. A value keeps its kind (text, integer, boolean, double
// or text list): reading a key with the getter of another kind fails with kit::FormatError
// rather than guessing. Getters give none for an absent key. Writes end once the value is stored
// durably and fail with kit::PlatformException when it could not be.
class Prefs {
public:
    virtual ~Prefs();

    // The process-wide store. Fails with kit::PlatformException when it cannot be opened; the
    // next call tries again.
    static kit::Task<Prefs *> instance();
    // Makes `prefs` the store that `instance` hands out; nullptr goes back to the real one.
    // Only tests call this. The caller keeps ownership.
    static void installForTest(Prefs *prefs);

    std::optional<std::string> getString(const std::string &key);
    std::optional<std::int64_t> getInt(const std::string &key);
    std::optional<bool> getBool(const std::string &key);
    std::optional<double> getDouble(const std::string &key);
    std::optional<std::vector<std::string>> getStringList(const std::string &key);
    bool containsKey(const std::string &key);

    kit::Task<> setString(const std::string &key, std::string value);
    kit::Task<> setInt(const std::string &key, std::int64_t value);
    kit::Task<> setBool(const std::string &key, bool value);
    kit::Task<> setDouble(const std::string &key, double value);
    kit::Task<> setStringList(const std::string &key, std::vector<std::string> value);
    kit::Task<> remove(const std::string &key);

protected:
    // Called each time `instance` hands this store out; throws when the store cannot serve.
    virtual void checkAvailable() {}
    // The stored value of `key` (a string, an integer, a boolean, a double or an array of
    // strings), or none. Throws when the store cannot be read.
    virtual std::optional<kit::Value> read(const std::string &key) = 0;
    // Stores `value` under `key`, or removes the key when `value` is none.
    virtual kit::Task<> write(std::string key, std::optional<kit::Value> value) = 0;

private:
    kit::Task<> checkedWrite(std::string key, std::optional<kit::Value> value);
};

// The store of the app: an INI file whose values are compact JSON, so that every value comes
// back with the kind it was written with.
class SettingsPrefs : public Prefs {
public:
    // Opens (or creates) the store at `file`; throws kit::PlatformException when it cannot be
    // read or its folder cannot be created.
    static std::unique_ptr<SettingsPrefs> open(const QString &file);
    // The store's file in the application-support folder.
    static QString defaultFile();
    ~SettingsPrefs() override;

protected:
    std::optional<kit::Value> read(const std::string &key) override;
    kit::Task<> write(std::string key, std::optional<kit::Value> value) override;

private:
    explicit SettingsPrefs(std::unique_ptr<QSettings> settings);
    std::unique_ptr<QSettings> _settings;
};

} // namespace platform
