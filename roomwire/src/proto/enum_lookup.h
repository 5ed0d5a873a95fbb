#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

#include <optional>
#include <string>
#include <vector>

// The operations every room protocol enumeration offers, for any generated enumeration type `E`.
namespace roomproto {

// The value numbered `number`, or none when the enumeration lists no such number (negative,
// above the highest one, or a gap such as 5 and 6 of `ParticipantInfo::Kind`).
template <class E> std::optional<E> enumFromNumber(int number) {
    if (google::protobuf::GetEnumDescriptor<E>()->FindValueByNumber(number) == nullptr)
        return std::nullopt;
    return static_cast<E>(number);
}

// All values in the order the enumeration lists them; the one numbered 0 comes first.
template <class E> std::vector<E> enumValues() {
    const auto *d = google::protobuf::GetEnumDescriptor<E>();
    std::vector<E> values;
    values.reserve(d->value_count());
    for (int i = 0; i < d->value_count(); ++i)
        values.push_back(static_cast<E>(d->value(i)->number()));
    return values;
}

// The value's text form: its name exactly as listed. Empty for a number the enumeration lacks.
template <class E> std::string enumName(E value) {
    const auto *v =
        google::protobuf::GetEnumDescriptor<E>()->FindValueByNumber(static_cast<int>(value));
    return v == nullptr ? std::string() : v->name();
}

} // namespace roomproto
