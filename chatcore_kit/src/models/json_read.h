#pragma once

#include "kit/errors.h"
#include "kit/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chatcore::json {

// A record nested past its limit. Unlike other format errors it fails the list around it too:
// it is hostile input, not one bad entry.
class TooDeepError : public kit::FormatError {
public:
    using kit::FormatError::FormatError;
};

// The entries of a JSON list read as records, leaving out each entry that is not an object or
// fails to read with a FormatError (other than TooDeepError).
template <class R> std::vector<R> readEntries(const kit::Value &array) {
    std::vector<R> out;
    out.reserve(array.size());
    for (const auto &entry : array) {
        if (!entry.is_object()) continue;
        try {
            out.push_back(R::fromJson(entry));
        } catch (const TooDeepError &) {
            throw;
        } catch (const kit::FormatError &) {
        }
    }
    return out;
}

// Reads the fields of one IM record from a decoded JSON object. An absent key and a JSON null
// both read as empty; a present value of another JSON kind than the field's throws
// kit::FormatError naming the record and the key. Nothing is coerced unless the method says so.
class Reader {
public:
    // Throws kit::FormatError when `json` is not an object.
    Reader(const kit::Value &json, const char *record);

    // The value under `key`, or nullptr when the key is absent or holds null.
    const kit::Value *find(std::string_view key);

    std::optional<std::string> text(std::string_view key);
    // A signed 64-bit JSON integer; a fractional number fails, even one like 2.0.
    std::optional<std::int64_t> integer(std::string_view key);
    // Any JSON number, an integer converted to a double.
    std::optional<double> number(std::string_view key);
    std::optional<bool> boolean(std::string_view key);
    std::optional<kit::Value> object(std::string_view key);

    // Required fields fail when their key is absent or null.
    std::string requiredText(std::string_view key);
    std::int64_t requiredInteger(std::string_view key);

    // A nested record: when present it must be an object.
    template <class R> std::optional<R> record(std::string_view key) {
        const kit::Value *v = find(key);
        if (!v) return std::nullopt;
        expectObject(key, *v);
        return R::fromJson(*v);
    }
    // A nested record read only from an object; any other value leaves it empty.
    template <class R> std::optional<R> recordIfObject(std::string_view key) {
        const kit::Value *v = find(key);
        if (!v || !v->is_object()) return std::nullopt;
        return R::fromJson(*v);
    }
    // A list of records: when present it must be an array of objects.
    template <class R> std::optional<std::vector<R>> records(std::string_view key) {
        const kit::Value *v = find(key);
        if (!v) return std::nullopt;
        expectArray(key, *v);
        return readRecords<R>(key, *v);
    }
    // A list of records read only from an array; its entries must still be objects.
    template <class R> std::optional<std::vector<R>> recordsIfArray(std::string_view key) {
        const kit::Value *v = find(key);
        if (!v || !v->is_array()) return std::nullopt;
        return readRecords<R>(key, *v);
    }

    // Lists of messages (a history page, a merged history, search hits): when present the value
    // must be an array, but one entry that fails to read is left out (readEntries) rather than
    // losing the whole list to one bad message.
    template <class R> std::optional<std::vector<R>> lenientRecords(std::string_view key) {
        const kit::Value *v = find(key);
        if (!v) return std::nullopt;
        expectArray(key, *v);
        return readEntries<R>(*v);
    }
    // As lenientRecords, read only from an array; any other value leaves it empty.
    template <class R> std::optional<std::vector<R>> lenientRecordsIfArray(std::string_view key) {
        const kit::Value *v = find(key);
        if (!v || !v->is_array()) return std::nullopt;
        return readEntries<R>(*v);
    }

    // A list of texts read only from an array; every entry must be a text.
    std::optional<std::vector<std::string>> textsIfArray(std::string_view key);
    // A list read only from an array, every entry turned into its text form (7 becomes "7").
    std::optional<std::vector<std::string>> textFormsIfArray(std::string_view key);
    // A list of integers: when present it must be an array of integers.
    std::optional<std::vector<std::int64_t>> integers(std::string_view key);

    [[noreturn]] void fail(std::string_view key, const char *expected, const kit::Value &got) const;

private:
    void expectObject(std::string_view key, const kit::Value &v) const;
    void expectArray(std::string_view key, const kit::Value &v) const;
    template <class R>
    std::vector<R> readRecords(std::string_view key, const kit::Value &array) const {
        std::vector<R> out;
        out.reserve(array.size());
        for (const auto &entry : array) {
            expectObject(key, entry);
            out.push_back(R::fromJson(entry));
        }
        return out;
    }

    const kit::Value::object_t *_object;
    const char *_record;
    // Objects from the IM core usually list their keys in the order the fields are read, so
    // the search for the next key starts where the previous one was found.
    std::size_t _cursor = 0;
};

} // namespace chatcore::json
