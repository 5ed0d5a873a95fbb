/*
 * Checks that JSON text is read only within limits on nesting and on keys per object, and that a
 * refusal names its reason. Small builders produce text exactly at a limit and one step past it;
 * readJson then has to return either the parsed value or a discarded one together with the
 * matching fault. The last test covers turning a JSON number into a 64-bit integer without leaving
 * its range.
 */
#include "kit/json_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// A depth of 2 with square brackets gives [[0]]; the inner scalar does not count as a level.
std::string nested(int depth, char open, char close, const std::string &inner = "0") {
    return std::string(std::size_t(depth), open) + inner + std::string(std::size_t(depth), close);
}

std::string nestedObjects(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "{\"k\":";
    s += "0";
    s += std::string(std::size_t(depth), '}');
    return s;
}

// The index serves as key, so no two keys are equal: n = 2 gives {"0":0,"1":0}.
std::string objectWithKeys(std::size_t n) {
    std::string s = "{";
    for (std::size_t i = 0; i < n; ++i)
        s += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    return s + "}";
}

TEST(ReadJson, EnforcesDepthAndKeyLimitsAndNamesTheFault) {
    // Both limits come from the defaults, so the cases move along if those change.
    const int depth = kit::JsonLimits{}.maxDepth;
    const std::size_t keys = kit::JsonLimits{}.maxKeysPerObject;
    struct Case {
        const char *name;
        std::string text;
        kit::JsonFault fault;
    };
    // Keys are counted for each object separately: two full objects side by side pass, while one
    // key too many fails even inside a nested object.
    const Case cases[] = {
        {"plain object", R"({"a":[1,{"b":null}],"c":"x"})", kit::JsonFault::none},
        {"lists at the limit", nested(depth, '[', ']'), kit::JsonFault::none},
        {"lists one past", nested(depth + 1, '[', ']'), kit::JsonFault::tooDeep},
        {"objects at the limit", nestedObjects(depth), kit::JsonFault::none},
        {"objects one past", nestedObjects(depth + 1), kit::JsonFault::tooDeep},
        // Far past what a recursive copy or writer survives on a 1 MiB stack.
        {"lists 200000 deep", nested(200'000, '[', ']'), kit::JsonFault::tooDeep},
        {"keys at the limit", objectWithKeys(keys), kit::JsonFault::none},
        {"keys one past", objectWithKeys(keys + 1), kit::JsonFault::tooManyKeys},
        {"keys past in a nested object", "{\"a\":" + objectWithKeys(keys + 1) + ",\"b\":1}",
         kit::JsonFault::tooManyKeys},
        {"many keys spread over objects",
         "[" + objectWithKeys(keys) + "," + objectWithKeys(keys) + "]", kit::JsonFault::none},
        {"malformed", "{\"a\":", kit::JsonFault::malformed},
        {"empty", "", kit::JsonFault::malformed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as malformed, so a successful read passes only if readJson itself sets the fault
        // to none.
        kit::JsonFault fault = kit::JsonFault::malformed;
        const kit::Value v = kit::readJson(c.text, &fault);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(v.is_discarded(), c.fault != kit::JsonFault::none);
        if (c.fault == kit::JsonFault::none) {
            EXPECT_EQ(v, kit::Value::parse(c.text));
        }
    }
}

TEST(ReadJson, TighterLimitsAreHonoured) {
    kit::JsonFault fault{};
    // The braces hold the greatest depth first, then the most keys per object: [[1]] has two
    // levels where one is allowed.
    EXPECT_TRUE(kit::readJson("[[1]]", &fault, {1, 10}).is_discarded());
    EXPECT_EQ(fault, kit::JsonFault::tooDeep);
    EXPECT_EQ(kit::readJson("[1]", &fault, {1, 10}), kit::Value::array({1}));
    EXPECT_TRUE(kit::readJson(R"({"a":1,"b":2})", &fault, {4, 1}).is_discarded());
    EXPECT_EQ(fault, kit::JsonFault::tooManyKeys);
}

} // namespace

namespace {

TEST(TruncatedInt64, CutsFractionsAndRefusesWhatIsOutOfRange) {
    struct Case {
        const char *json;
        std::optional<std::int64_t> expected;
    };
    // Fractions are cut towards zero, so -7.9 gives -7 and not -8. The range is lopsided: -2^63 is
    // a valid int64, but 2^63 is one past the maximum, so the same digits pass with a minus sign
    // and fail without.
    const Case cases[] = {
        {"7", 7},
        {"-7", -7},
        {"7.9", 7},
        {"-7.9", -7},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt}, // unsigned, one past
        {"-9223372036854775808", INT64_MIN},
        {"-9.223372036854775808e18", INT64_MIN},
        {"9.223372036854775808e18", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"\"5\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(kit::truncatedInt64(kit::Value::parse(c.json)), c.expected);
    }
    // JSON text has no spelling for NaN or infinity, so these are passed in as doubles.
    EXPECT_EQ(kit::truncatedInt64(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(kit::truncatedInt64(std::numeric_limits<double>::infinity()), std::nullopt);
}

} // namespace
