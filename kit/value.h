#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// Dynamic values: JSON objects keep their key order, integers stay integers.
using Value = nlohmann::ordered_json;

QString toQString(const std::string &s);
std::string toStd(const QString &s);

// The text form of a value as the app shows it: a string unchanged, anything else as compact
// JSON ("null", "5", "true", "1.5").
std::string textOf(const Value &v);

// A JSON number as a signed 64-bit integer, a fraction cut toward zero. None for any other kind,
// and for numbers outside the range (converting those is undefined behaviour, not a wrap).
std::optional<std::int64_t> truncatedInt64(const Value &v);

// Typed numeric lists of the channel codec travel as binary values whose subtype is the codec's
// type byte. A plain byte list has no subtype.
enum class TypedList : std::uint8_t { int32 = 9, int64 = 10, float64 = 11, float32 = 14 };

Value int32List(const std::vector<std::int32_t> &v);
Value int64List(const std::vector<std::int64_t> &v);
Value float64List(const std::vector<double> &v);
Value float32List(const std::vector<float> &v);
Value byteList(const std::vector<std::uint8_t> &v);

std::vector<std::int32_t> asInt32List(const Value &v);
std::vector<std::int64_t> asInt64List(const Value &v);
std::vector<double> asFloat64List(const Value &v);
std::vector<float> asFloat32List(const Value &v);

} // namespace kit
