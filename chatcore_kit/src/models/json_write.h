#pragma once

#include "kit/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Appending bypasses the parent links that nlohmann's diagnostics mode keeps.
#if JSON_DIAGNOSTICS
#error "json::Writer appends to objects directly and does not support JSON_DIAGNOSTICS"
#endif

namespace chatcore::json {

// Builds the JSON object of one IM record, key by key in the order of the calls. Empty fields are
// written as null (the call layer removes them before a request leaves the app) unless written
// with one of the `...IfSet` calls. Every record writes each key once, so keys are appended
// without the look-up that inserting into an ordered object would do.
class Writer {
public:
    explicit Writer(std::size_t keys) : _json(kit::Value::value_t::object) {
        object().reserve(keys);
    }

    void put(const char *key, kit::Value value) { object().emplace_back(key, std::move(value)); }

    template <class T> void put(const char *key, const std::optional<T> &value) {
        if (value)
            put(key, kit::Value(*value));
        else
            put(key, kit::Value());
    }

    // Anything with `toJson()` behind an optional-like holder.
    template <class Opt> void putRecord(const char *key, const Opt &record) {
        if (record)
            put(key, record->toJson());
        else
            put(key, kit::Value());
    }
    template <class Opt> void putRecordIfSet(const char *key, const Opt &record) {
        if (record) put(key, record->toJson());
    }

    template <class R>
    void putRecords(const char *key, const std::optional<std::vector<R>> &records) {
        if (records)
            put(key, arrayOf(*records));
        else
            put(key, kit::Value());
    }
    template <class R>
    void putRecordsIfSet(const char *key, const std::optional<std::vector<R>> &records) {
        if (records) put(key, arrayOf(*records));
    }

    kit::Value take() { return std::move(_json); }

private:
    kit::Value::object_t &object() { return _json.get_ref<kit::Value::object_t &>(); }

    template <class R> static kit::Value arrayOf(const std::vector<R> &records) {
        kit::Value out(kit::Value::value_t::array);
        auto &array = out.get_ref<kit::Value::array_t &>();
        array.reserve(records.size());
        for (const auto &r : records)
            array.push_back(r.toJson());
        return out;
    }

    kit::Value _json;
};

} // namespace chatcore::json
