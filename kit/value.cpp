/*
 * Converts between Qt strings, standard strings and dynamic JSON values, and moves numeric vectors
 * in and out of binary values. The typed list functions are thin wrappers that pair an element
 * type with its subtype tag and leave the copying to two shared templates. Nothing here keeps
 * state, so calls can come in any order.
 */
#include "kit/value.h"

#include "kit/errors.h"

#include <cmath>
#include <cstring>

namespace kit {

// The explicit size keeps NUL bytes inside the string from ending it early.
QString toQString(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string toStd(const QString &s) { return s.toStdString(); }

std::string textOf(const Value &v) {
    if (v.is_string()) return v.get_ref<const std::string &>();
    // Strings inside may be any bytes (the channel codec carries them unchecked); bytes that are
    // no UTF-8 are written as U+FFFD rather than failing the whole value.
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::optional<std::int64_t> truncatedInt64(const Value &v) {
    // Must come before the integer test, which is also true for unsigned numbers:
    // 9223372036854775808 would get past it and come out negative instead of giving none.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (!v.is_number_float()) return std::nullopt;
    const double d = std::trunc(v.get<double>());
    // -2^63 converts exactly; 2^63 is already out of range. NaN fails both comparisons.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

namespace {

// Copies the elements' raw memory, so the bytes are in the host's byte order; three int32 values
// become 12 bytes.
template <class T> Value packList(const std::vector<T> &v, TypedList type) {
    std::vector<std::uint8_t> bytes(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(bytes.data(), v.data(), bytes.size());
    return Value::binary(std::move(bytes), static_cast<std::uint8_t>(type));
}

// Throws FormatError unless the subtype matches exactly, so a plain byte list is refused too.
template <class T> std::vector<T> unpackList(const Value &v, TypedList type) {
    if (!v.is_binary() || !v.get_binary().has_subtype() ||
        v.get_binary().subtype() != static_cast<std::uint8_t>(type))
        throw FormatError("not a typed list of the requested kind");
    const auto &bin = v.get_binary();
    // The division rounds down: 10 bytes read as int32 give two elements.
    std::vector<T> out(bin.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bin.data(), out.size() * sizeof(T));
    return out;
}

} // namespace

Value int32List(const std::vector<std::int32_t> &v) { return packList(v, TypedList::int32); }
Value int64List(const std::vector<std::int64_t> &v) { return packList(v, TypedList::int64); }
Value float64List(const std::vector<double> &v) { return packList(v, TypedList::float64); }
Value float32List(const std::vector<float> &v) { return packList(v, TypedList::float32); }
// Set without a subtype, which keeps it distinct from the typed lists.
Value byteList(const std::vector<std::uint8_t> &v) { return Value::binary(v); }

std::vector<std::int32_t> asInt32List(const Value &v) {
    return unpackList<std::int32_t>(v, TypedList::int32);
}
std::vector<std::int64_t> asInt64List(const Value &v) {
    return unpackList<std::int64_t>(v, TypedList::int64);
}
std::vector<double> asFloat64List(const Value &v) {
    return unpackList<double>(v, TypedList::float64);
}
std::vector<float> asFloat32List(const Value &v) {
    return unpackList<float>(v, TypedList::float32);
}

} // namespace kit
