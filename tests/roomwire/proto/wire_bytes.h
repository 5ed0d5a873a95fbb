#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Byte helpers for golden-wire tests: bytes are written and compared as lower-case hex pairs
// separated by blanks ("42 04 10 01"), so a failure shows the whole frame.
namespace wire {

inline std::string bytes(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string hex(const std::string &raw) {
    std::string out;
    char pair[4];
    for (unsigned char b : raw) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        if (!out.empty()) out += ' ';
        out += pair;
    }
    return out;
}

// The top-level field numbers of an encoding, in wire order, read without any schema.
inline std::vector<int> fieldNumbers(const std::string &raw) {
    google::protobuf::UnknownFieldSet set;
    EXPECT_TRUE(set.ParseFromString(raw)) << hex(raw);
    std::vector<int> numbers;
    for (int i = 0; i < set.field_count(); ++i)
        numbers.push_back(set.field(i).number());
    return numbers;
}

using Builder = std::function<std::unique_ptr<google::protobuf::Message>()>;

// A builder of one message of type M, filled by `fill`.
template <class M, class F> Builder build(F fill) {
    return [fill] {
        auto m = std::make_unique<M>();
        fill(*m);
        return std::unique_ptr<google::protobuf::Message>(std::move(m));
    };
}

// A fresh instance of M decoded from `raw`, or null when the bytes do not decode.
inline std::unique_ptr<google::protobuf::Message> decode(const google::protobuf::Message &type,
                                                         const std::string &raw) {
    std::unique_ptr<google::protobuf::Message> m(type.New());
    if (!m->ParseFromString(raw)) return nullptr;
    return m;
}

} // namespace wire
