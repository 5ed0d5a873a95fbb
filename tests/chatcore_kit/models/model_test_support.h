#pragma once

#include "kit/value.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace model_test {

inline kit::Value fixture(const std::string &name) {
    const std::string path = std::string(SARN_TESTS_DIR) + "/chatcore_kit/models/fixtures/" + name;
    std::ifstream in(path);
    if (!in) ADD_FAILURE() << "missing fixture " << path;
    std::stringstream text;
    text << in.rdbuf();
    return kit::Value::parse(text.str());
}

inline kit::Value parse(const char *text) { return kit::Value::parse(text); }

// What remains of a written record once every null is gone, inside arrays too: the fixtures
// hold only the keys that carry a value.
inline kit::Value withoutNulls(const kit::Value &v) {
    if (v.is_object()) {
        kit::Value out = kit::Value::object();
        for (const auto &[key, item] : v.items())
            if (!item.is_null()) out[key] = withoutNulls(item);
        return out;
    }
    if (v.is_array()) {
        kit::Value out = kit::Value::array();
        for (const auto &item : v)
            out.push_back(withoutNulls(item));
        return out;
    }
    return v;
}

inline std::vector<std::string> keysOf(const kit::Value &object) {
    std::vector<std::string> keys;
    for (const auto &[key, item] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace model_test
