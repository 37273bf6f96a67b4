/*
 * Checks the JSON side of Value: text goes in through parseJSON, and the result is examined by
 * type, by index or key, and through entries(), which exposes member order. The writing tests go
 * the other way, from built values through toJSON to exact text, and the round-trip test joins
 * both directions. Failure is reported as a missing value, not an exception, so the tests ask
 * isMissing() after a parse. The last tests push size: nesting depth, a document over a mebibyte,
 * and the heap cost of two million small items.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>

using platform::Value;

namespace {

TEST(JsonTest, ParsesTypesAndKeepsKeyOrder) {
    Value v = Value::parseJSON(
        R"({"z":1,"a":-2,"m":1.5,"t":"hi","b":true,"f":false,"n":null,"l":[1,"x",{"k":[]}],"o":{}})");
    // Stops the test here on a failed parse, since the index loop below reads nine entries and
    // needs them to exist.
    ASSERT_TRUE(v.isMap());
    ASSERT_EQ(v.size(), 9u);
    const char* order[] = {"z", "a", "m", "t", "b", "f", "n", "l", "o"};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(v.entries()[i].first, order[i]);
    EXPECT_TRUE(v["z"].isInt());
    EXPECT_EQ(v["a"].longLongValue(), -2);
    EXPECT_TRUE(v["m"].isReal());
    EXPECT_DOUBLE_EQ(v["m"].doubleValue(), 1.5);
    EXPECT_EQ(v["t"].text(), "hi");
    EXPECT_TRUE(v["b"].isBool());
    EXPECT_TRUE(v["b"].boolValue());
    EXPECT_FALSE(v["f"].boolValue());
    EXPECT_TRUE(v["n"].isNull());
    EXPECT_EQ(v["l"].size(), 3u);
    EXPECT_TRUE(v["l"][2]["k"].isList());
    EXPECT_TRUE(v["o"].isMap());
    // A key that is not there answers missing, whereas "n", present with a null, answers null
    // above.
    EXPECT_TRUE(v["absent"].isMissing());
}

// The type follows the spelling as well as the size: 1.0 and 2e3 are whole numbers yet parse as
// reals, because only plain digits within the signed 64-bit range give an integer.
TEST(JsonTest, NumbersBeyondInt64AreReals) {
    struct Case {
        const char* json;
        bool isInt;
        double value;
    } cases[] = {
        {"[9223372036854775807]", true, 9223372036854775807.0},
        {"[-9223372036854775808]", true, -9223372036854775808.0},
        {"[9223372036854775808]", false, 9223372036854775808.0},
        {"[18446744073709551615]", false, 18446744073709551615.0},
        {"[123456789012345678901234567890]", false, 1.2345678901234568e29},
        {"[-99999999999999999999]", false, -1e20},
        {"[1.0]", false, 1.0},
        {"[2e3]", false, 2000.0},
        {"[0]", true, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Value v = Value::parseJSON(c.json);
        ASSERT_TRUE(v.isList());
        // The value alone can't tell the boundary rows apart: as a double, 9223372036854775807
        // rounds to 9223372036854775808, so isInt is what separates the largest integer from the
        // first real.
        EXPECT_EQ(v[0].isInt(), c.isInt);
        EXPECT_DOUBLE_EQ(v[0].doubleValue(), c.value);
    }
    // A big number next to text that looks like one keeps the text intact.
    Value mixed = Value::parseJSON(R"({"s":"123456789012345678901234567890","n":123456789012345678901234567890})");
    EXPECT_EQ(mixed["s"].text(), "123456789012345678901234567890");
    EXPECT_TRUE(mixed["n"].isReal());
}

TEST(JsonTest, MalformedInputAnswersMissing) {
    // These are std::string because one case holds a NUL: the explicit length 4 keeps it after
    // "[1]", where a plain C string would end and look valid. The control-character literal is
    // split after \x01 because a hex escape would otherwise swallow the following b. 1e400 is
    // well-formed but too large for a double, and counts as a failure instead of becoming
    // infinity.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "[1,2",
        "{\"a\":}",
        "{\"a\" 1}",
        "[1,]",
        "{'a':1}",
        "[01]",
        "[1e400]",
        "[-]",
        "[nul]",
        "[\"unterminated]",
        "[\"bad escape \\q\"]",
        "[\"lone surrogate \\ud800\"]",
        "{\"a\":1} trailing",
        "[1] [2]",
        std::string("[\"\xff\xfe\"]"),        // invalid UTF-8
        std::string("[\"\xc3\x28\"]"),        // broken two-byte sequence
        std::string("[\"a\x01" "b\"]"),       // raw control character inside a string
        std::string("[1]\0", 4),               // embedded NUL after the value
    };
    for (const auto& json : cases) {
        SCOPED_TRACE(json);
        EXPECT_TRUE(Value::parseJSON(json).isMissing());
        // Passing false admits top-level scalars, so this shows the input is refused for its own
        // faults and not for lacking an outer list or map.
        EXPECT_TRUE(Value::parseJSON(json, false).isMissing());
    }
}

TEST(JsonTest, TopLevelScalarsNeedOptIn) {
    struct Case {
        const char* json;
        Value expected;
    } cases[] = {{"1", Value(1)}, {"\"x\"", Value("x")}, {"true", Value(true)}, {"null", Value::null()},
                 {"2.5", Value(2.5)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_TRUE(Value::parseJSON(c.json).isMissing());
        // With the flag off, a top-level null must come back as a null value, distinct from the
        // missing value that marks failure.
        EXPECT_EQ(Value::parseJSON(c.json, false), c.expected);
    }
}

TEST(JsonTest, RepeatedKeysKeepFirstPlaceAndLastValue) {
    Value v = Value::parseJSON(R"({"a":1,"b":2,"a":3})");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v.entries()[0].first, "a");
    EXPECT_EQ(v["a"].intValue(), 3);

    // Large objects take the indexed path; same rule.
    std::string big = "{";
    // Each member leaves a trailing comma, which the second "k5" then follows. That makes 101
    // members with 100 distinct keys, so k5 must stay at index 5 while its value changes from 5 to
    // 500.
    for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    big += "\"k5\":500}";
    Value b = Value::parseJSON(big);
    ASSERT_EQ(b.size(), 100u);
    EXPECT_EQ(b.entries()[5].first, "k5");
    EXPECT_EQ(b["k5"].intValue(), 500);
    EXPECT_EQ(b["k99"].intValue(), 99);
}

TEST(JsonTest, WritesCompactAndPretty) {
    Value v = Value::map({{"a", 1}, {"b", Value::list({1})}});
    EXPECT_EQ(v.toJSON(), R"({"a":1,"b":[1]})");
    EXPECT_EQ(v.toJSON(true), "{\n  \"a\" : 1,\n  \"b\" : [\n    1\n  ]\n}");

    Value nested = Value::map({{"x", Value::map({{"y", Value::list({true, nullptr})}})}, {"e", Value::list()},
                               {"o", Value::map()}});
    EXPECT_EQ(nested.toJSON(), R"({"x":{"y":[true,null]},"e":[],"o":{}})");
    // Pretty output puts a space on both sides of the colon and indents two spaces per level, but
    // empty lists and maps stay on one line as [] and {}.
    EXPECT_EQ(nested.toJSON(true),
              "{\n  \"x\" : {\n    \"y\" : [\n      true,\n      null\n    ]\n  },\n  \"e\" : [],\n"
              "  \"o\" : {}\n}");
}

// Whole reals lose their fraction and negative zero its sign, so 3.0 written as "3" would parse
// back as an integer. JSON has no infinity, so that becomes null, as does a default-constructed
// Value.
TEST(JsonTest, WritesScalars) {
    struct Case {
        Value value;
        const char* json;
    } cases[] = {
        {Value(3.0), "3"},
        {Value(1.5), "1.5"},
        {Value(-0.0), "0"},
        {Value(0.1), "0.1"},
        {Value(-123456789012LL), "-123456789012"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
        {Value(false), "false"},
        {Value(), "null"},
        {Value::null(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.value.toJSON(), c.json);
    }
}

TEST(JsonTest, EscapesStrings) {
    Value v = Value::list({Value("quote\" back\\ slash/ nl\n cr\r tab\t"),
                           Value(std::string("ctl\x01\x1f bs\b ff\f", 13)), Value("中文 ok ✓")});
    EXPECT_EQ(v.toJSON(),
              "[\"quote\\\" back\\\\ slash\\/ nl\\n cr\\r tab\\t\","
              "\"ctl\\u0001\\u001f bs\\b ff\\f\",\"中文 ok ✓\"]");
    EXPECT_EQ(Value::map({{"k\"ey", 1}}).toJSON(), R"({"k\"ey":1})");
}

TEST(JsonTest, RoundTrips) {
    const char* docs[] = {
        R"({"a":1,"b":[1,2.5,"x",true,false,null],"c":{"d":{"e":[]}},"u":"中文\/\"\\\u0001"})",
        R"([])",
        R"({})",
        R"([-1,0,9223372036854775807,1e+300,0.1,"http:\/\/x.example\/p?q=1&r=2"])",
        R"({"z":"","y":{"x":[[[]]]}})",
    };
    for (const char* doc : docs) {
        SCOPED_TRACE(doc);
        Value v = Value::parseJSON(doc);
        ASSERT_FALSE(v.isMissing());
        EXPECT_EQ(Value::parseJSON(v.toJSON()), v);
        EXPECT_EQ(Value::parseJSON(v.toJSON(true)), v);
        // Compares text instead of values, so a second pass must also keep key order and number
        // spelling unchanged.
        EXPECT_EQ(Value::parseJSON(v.toJSON()).toJSON(), v.toJSON());
    }
    // Escaped input decodes to the plain text.
    Value u = Value::parseJSON(R"(["\u4e2d\/\ud83d\ude00"])");
    // The surrogate pair joins into one code point: 0x10000 + (0x3d << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(u[0].text(), "中/😀");
}

TEST(JsonTest, DeepNestingFailsCleanly) {
    // The brackets balance, so depth is the only reason to refuse this text. The test fixes no
    // exact limit, only that 100 levels pass and 5000 do not.
    std::string deep(5000, '[');
    deep += std::string(5000, ']');
    EXPECT_TRUE(Value::parseJSON(deep).isMissing());
    std::string ok(100, '[');
    ok += std::string(100, ']');
    EXPECT_TRUE(Value::parseJSON(ok).isList());
}

}  // namespace

namespace {

TEST(JsonTest, LargeDocumentsParse) {
    Value list;
    const std::string page(1000, 'p');
    for (int i = 0; i < 1500; ++i) list.push(Value::map({{"id", i}, {"name", "第" + std::to_string(i) + "话" + page}}));
    std::string json = list.toJSON();
    // Guards the test's premise: 1500 names of over 1000 bytes each must exceed 1048576 bytes, or
    // the large-document case would not be exercised.
    ASSERT_GT(json.size(), size_t(1) << 20);
    Value back = Value::parseJSON(json);
    ASSERT_EQ(back.size(), 1500u);
    EXPECT_EQ(back[1499]["name"].text(), "第1499话" + page);
    // The per-thread parser still works for small documents afterwards.
    EXPECT_EQ(Value::parseJSON(R"({"a":[1]})")["a"][0].intValue(), 1);
}

}  // namespace

namespace {

// Heap bytes in use (the parsed value's cost, once the parser's own buffers are gone).
size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    // glibc counts blocks it maps directly from the system in hblkhd, apart from uordblks. A list
    // of millions of values can be one such block, so both are needed.
    return info.uordblks + info.hblkhd;
}

TEST(JsonTest, AParsedListCostsASmallMultipleOfItsText) {
    // A long reply of small numbers, and one of empty maps: the shapes that cost the most per byte, as
    // each is a whole value of its own (forty bytes: a value holds a text's string in itself, so a text
    // takes no block of its own) for two or three bytes of text.
    std::string numbers = "[";
    for (int i = 0; i < 2000000; ++i) numbers += std::to_string(i % 100) + ",";
    // Overwrites the last comma, which would otherwise make the list malformed.
    numbers.back() = ']';
    std::string maps = "[";
    for (int i = 0; i < 2000000; ++i) maps += "{},";
    maps.back() = ']';
    for (const std::string* text : {&numbers, &maps}) {
        // Taken after both texts are built, so they don't count; the previous round's parsed value
        // is already destroyed by then.
        const size_t before = heapInUse();
        Value parsed = Value::parseJSON(*text);
        const size_t cost = heapInUse() - before;
        ASSERT_EQ(parsed.size(), 2000000u);
        // Numbers average 2.9 bytes of text with their comma, so 16 times the text allows about 46
        // bytes per item. At forty bytes a value the ratio is about 13.8, and for maps at three
        // bytes about 13.3, leaving little for spare capacity and none for a separate block per
        // item.
        EXPECT_LE(double(cost) / double(text->size()), 16.0) << text->substr(0, 12);
    }
}

}  // namespace
