#pragma once

#include "chatcore_kit/src/models/boxed.h"
#include "chatcore_kit/src/models/json_read.h"
#include "kit/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Writing appends to the object directly, past the parent links that nlohmann's diagnostics
// mode keeps.
#if JSON_DIAGNOSTICS
#error "json::write appends to objects directly and does not support JSON_DIAGNOSTICS"
#endif

// The field table of an IM record: one entry per key, in the order the wire fixes, driving both
// `fromJson` and `toJson`. Each entry names its key and member; the member's C++ type says how
// it is read and written, and a few flags say the rest:
//
//   std::optional<T>     read when present (absent and null leave it empty); written as null
//                        when empty
//   Boxed<T>             as std::optional<T>
//   T with a default     read when present, else keeps its default; always written
//   std::string, int64   a text or a signed 64-bit integer (a fraction such as 2.0 fails)
//   double               any JSON number
//   kit::Value           an object
//   a record R           an object read with R::fromJson, written with R::toJson
//   std::vector<...>     a list of the above; every entry must read
namespace chatcore::json {

enum Flags : unsigned {
    plain = 0,
    // Absent or null fails the record (texts and integers without std::optional).
    required = 1u << 0,
    // Read only from the JSON kind the field expects (an object for a record, an array for a
    // list); any other value leaves the field empty instead of failing.
    ifKind = 1u << 1,
    // A list of records in which an entry that fails to read is left out (readEntries).
    lenient = 1u << 2,
    // A list of texts made from any entries, each in its text form (7 becomes "7"); read only
    // from an array.
    textForms = 1u << 3,
    // An empty field leaves its key out instead of writing null.
    omitEmpty = 1u << 4,
};

template <class R> struct Field {
    using Read = void (*)(Reader &, std::string_view key, R &record);
    using Write = void (*)(kit::Value::object_t &, const char *key, const R &record);

    const char *key;
    // The key reading looks at; the same as `key` unless the core spells it otherwise there.
    const char *readKey;
    Read read;
    Write write;

    constexpr Field readFrom(const char *otherKey) const {
        Field f = *this;
        f.readKey = otherKey;
        return f;
    }
    // Reads with `custom` instead, for a field whose reading the rules above do not cover.
    constexpr Field readWith(Read custom) const {
        Field f = *this;
        f.read = custom;
        return f;
    }
};

namespace detail {

template <class T> struct Optional : std::false_type {};
template <class T> struct Optional<std::optional<T>> : std::true_type { using type = T; };
template <class T> struct Optional<Boxed<T>> : std::true_type { using type = T; };

template <class T> struct List : std::false_type {};
template <class T> struct List<std::vector<T>> : std::true_type { using type = T; };

template <class P> struct MemberOf;
template <class C, class M> struct MemberOf<M C::*> {
    using Record = C;
    using Type = M;
};

template <class T> constexpr bool isRecord = requires(const T &t) { t.toJson(); };

// The value of a present key; empty when absent or null (or of another kind under `ifKind`).
template <class T, unsigned F> std::optional<T> readValue(Reader &r, std::string_view key) {
    if constexpr (std::is_same_v<T, std::string>) {
        return r.text(key);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return r.integer(key);
    } else if constexpr (std::is_same_v<T, double>) {
        return r.number(key);
    } else if constexpr (std::is_same_v<T, bool>) {
        return r.boolean(key);
    } else if constexpr (std::is_same_v<T, kit::Value>) {
        return r.object(key);
    } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
        return r.integers(key);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        static_assert(F & (ifKind | textForms), "a list of texts is read only from an array");
        if constexpr (F & textForms)
            return r.textFormsIfArray(key);
        else
            return r.textsIfArray(key);
    } else if constexpr (List<T>::value) {
        using E = typename List<T>::type;
        if constexpr ((F & lenient) && (F & ifKind))
            return r.lenientRecordsIfArray<E>(key);
        else if constexpr (F & lenient)
            return r.lenientRecords<E>(key);
        else if constexpr (F & ifKind)
            return r.recordsIfArray<E>(key);
        else
            return r.records<E>(key);
    } else {
        static_assert(isRecord<T>, "a field holds a text, number, flag, object, list or record");
        if constexpr (F & ifKind)
            return r.recordIfObject<T>(key);
        else
            return r.record<T>(key);
    }
}

template <class M, unsigned F> void readField(Reader &r, std::string_view key, M &field) {
    if constexpr (F & required) {
        if constexpr (std::is_same_v<M, std::string>)
            field = r.requiredText(key);
        else {
            static_assert(std::is_same_v<M, std::int64_t>, "only texts and integers are required");
            field = r.requiredInteger(key);
        }
    } else if constexpr (Optional<M>::value) {
        if (auto v = readValue<typename Optional<M>::type, F>(r, key)) field = std::move(*v);
    } else {
        if (auto v = readValue<M, F>(r, key)) field = std::move(*v);
    }
}

template <class T> kit::Value toValue(const T &value) {
    if constexpr (isRecord<T>) {
        return value.toJson();
    } else if constexpr (List<T>::value && isRecord<typename List<T>::type>) {
        kit::Value out(kit::Value::value_t::array);
        auto &array = out.get_ref<kit::Value::array_t &>();
        array.reserve(value.size());
        for (const auto &entry : value)
            array.push_back(entry.toJson());
        return out;
    } else {
        return kit::Value(value);
    }
}

template <class M, unsigned F>
void writeField(kit::Value::object_t &out, const char *key, const M &field) {
    // Every record writes each key once, so keys are appended without the look-up that
    // inserting into an ordered object would do.
    if constexpr (Optional<M>::value) {
        if (field)
            out.emplace_back(key, toValue(*field));
        else if constexpr (!(F & omitEmpty))
            out.emplace_back(key, kit::Value());
    } else {
        out.emplace_back(key, toValue(field));
    }
}

} // namespace detail

// The table entry of the member `Member` under `key`.
template <auto Member, unsigned F = plain> constexpr auto field(const char *key) {
    using R = typename detail::MemberOf<decltype(Member)>::Record;
    using M = typename detail::MemberOf<decltype(Member)>::Type;
    return Field<R>{
        key,
        key,
        [](Reader &r, std::string_view k, R &record) {
            detail::readField<M, F>(r, k, record.*Member);
        },
        [](kit::Value::object_t &out, const char *k, const R &record) {
            detail::writeField<M, F>(out, k, record.*Member);
        },
    };
}

// Reads every field of the table into `record`.
template <class R, std::size_t N>
void readFields(Reader &r, const Field<R> (&fields)[N], R &record) {
    for (const Field<R> &f : fields)
        f.read(r, f.readKey, record);
}

// The record read from `json`; throws kit::FormatError as Reader says, naming `name`.
template <class R, std::size_t N>
R read(const kit::Value &json, const char *name, const Field<R> (&fields)[N]) {
    Reader r(json, name);
    R record;
    readFields(r, fields, record);
    return record;
}

// The record's JSON object, its keys in the table's order.
template <class R, std::size_t N> kit::Value write(const R &record, const Field<R> (&fields)[N]) {
    kit::Value json(kit::Value::value_t::object);
    auto &object = json.get_ref<kit::Value::object_t &>();
    object.reserve(N);
    for (const Field<R> &f : fields)
        f.write(object, f.key, record);
    return json;
}

} // namespace chatcore::json

// Defines `R::fromJson` and `R::toJson` through the field table `table`; reading errors name
// the record R.
#define CHATCORE_JSON_RECORD(R, table)                                                             \
    R R::fromJson(const kit::Value &json) { return ::chatcore::json::read(json, #R, table); }      \
    kit::Value R::toJson() const { return ::chatcore::json::write(*this, table); }
