/*
 * Checks how a dynamically typed Value converts, compares, nests, copies and moves, and then how
 * 64-bit arithmetic saturates. A parameterized table sends each sample through the scalar
 * accessors, while separate tests change containers and texts and verify that other holders of the
 * same data do not see the change. The text storage tests create, drop and recreate many values,
 * first on one thread and then across two, so memory reused too early would show up as wrong text.
 * Tests keep their values local and depend on no order between them.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using platform::Value;

namespace {

// One input with its expected reading through the scalar accessors. longLong serves both 64-bit
// accessors, and real serves the double and float ones.
struct ConversionCase {
    // Also used as the test's name suffix, so it must be unique within the table and hold just
    // letters, digits and underscores.
    const char* name;
    Value value;
    int64_t longLong;
    int32_t int32;
    double real;
    bool boolean;
    std::string text;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ValueConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ValueConversionTest, ReadsWithThePlatformRules) {
    const auto& c = GetParam();
    EXPECT_EQ(c.value.longLongValue(), c.longLong);
    EXPECT_EQ(c.value.integerValue(), c.longLong);
    // The 32-bit reading clamps to its own range and does not drop high bits: 3000000000 reads as
    // the int32 maximum.
    EXPECT_EQ(c.value.intValue(), c.int32);
    EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.real);
    EXPECT_FLOAT_EQ(c.value.floatValue(), static_cast<float>(c.real));
    EXPECT_EQ(c.value.boolValue(), c.boolean);
    // Numbers are formatted on reading, so 3.0 gives "3", while a text comes back unchanged,
    // including its spaces.
    EXPECT_EQ(c.value.stringValue(), c.text);
}

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();

// Integer reading of a text stops at the first character that cannot continue an integer, so "1e3"
// is 1 as an integer but 1000 as a real. Bool reading of a text skips spaces, a sign and leading
// zeros, so "007" is true and "0.5" is false, whereas the number 0.25 is true because it is
// nonzero. Words such as "inf" are not read as numbers. Out-of-range values saturate at the
// nearest limit.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueConversionTest,
    ::testing::Values(
        // Texts: leading integer, leading real, bool by first significant character.
        ConversionCase{"digits_then_letters", Value("12abc"), 12, 12, 12.0, true, "12abc"},
        ConversionCase{"letters", Value("abc"), 0, 0, 0.0, false, "abc"},
        ConversionCase{"space_and_sign", Value(" -7"), -7, -7, -7.0, true, " -7"},
        ConversionCase{"plus_sign", Value("+42"), 42, 42, 42.0, true, "+42"},
        ConversionCase{"real_text", Value("3.5"), 3, 3, 3.5, true, "3.5"},
        ConversionCase{"exponent_text", Value("1e3"), 1, 1, 1000.0, true, "1e3"},
        ConversionCase{"empty", Value(""), 0, 0, 0.0, false, ""},
        ConversionCase{"newline_lead", Value("\n\t 15 "), 15, 15, 15.0, true, "\n\t 15 "},
        ConversionCase{"YES", Value("YES"), 0, 0, 0.0, true, "YES"},
        ConversionCase{"yes", Value("yes"), 0, 0, 0.0, true, "yes"},
        ConversionCase{"true", Value("true"), 0, 0, 0.0, true, "true"},
        ConversionCase{"NO", Value("NO"), 0, 0, 0.0, false, "NO"},
        ConversionCase{"zero", Value("0"), 0, 0, 0.0, false, "0"},
        ConversionCase{"one", Value("1"), 1, 1, 1.0, true, "1"},
        ConversionCase{"two", Value("2"), 2, 2, 2.0, true, "2"},
        ConversionCase{"leading_zeros", Value("007"), 7, 7, 7.0, true, "007"},
        ConversionCase{"zero_point_five", Value("0.5"), 0, 0, 0.5, false, "0.5"},
        ConversionCase{"int32_overflow", Value("3000000000"), 3000000000LL, kI32Max, 3e9, true,
                       "3000000000"},
        ConversionCase{"int32_underflow", Value("-3000000000"), -3000000000LL, kI32Min, -3e9, true,
                       "-3000000000"},
        ConversionCase{"int64_overflow", Value("99999999999999999999"), kI64Max, kI32Max, 1e20, true,
                       "99999999999999999999"},
        ConversionCase{"int64_underflow", Value("-99999999999999999999"), kI64Min, kI32Min, -1e20,
                       true, "-99999999999999999999"},
        ConversionCase{"int64_min_exact", Value("-9223372036854775808"), kI64Min, kI32Min,
                       -9223372036854775808.0, true, "-9223372036854775808"},
        ConversionCase{"infinity_word", Value("inf"), 0, 0, 0.0, false, "inf"},
        // Numbers.
        ConversionCase{"int", Value(42), 42, 42, 42.0, true, "42"},
        ConversionCase{"negative_int", Value(-5), -5, -5, -5.0, true, "-5"},
        ConversionCase{"zero_int", Value(0), 0, 0, 0.0, false, "0"},
        ConversionCase{"big_int", Value(5000000000LL), 5000000000LL, kI32Max, 5e9, true,
                       "5000000000"},
        ConversionCase{"real_half", Value(1.5), 1, 1, 1.5, true, "1.5"},
        ConversionCase{"real_whole", Value(3.0), 3, 3, 3.0, true, "3"},
        ConversionCase{"real_negative", Value(-2.75), -2, -2, -2.75, true, "-2.75"},
        ConversionCase{"real_tenth", Value(0.1), 0, 0, 0.1, true, "0.1"},
        ConversionCase{"real_small_nonzero", Value(0.25), 0, 0, 0.25, true, "0.25"},
        ConversionCase{"real_huge", Value(1e300), kI64Max, kI32Max, 1e300, true, "1e+300"},
        ConversionCase{"bool_true", Value(true), 1, 1, 1.0, true, "1"},
        ConversionCase{"bool_false", Value(false), 0, 0, 0.0, false, "0"},
        // Non-scalars read as empty.
        ConversionCase{"missing", Value(), 0, 0, 0.0, false, ""},
        ConversionCase{"null", Value::null(), 0, 0, 0.0, false, ""},
        ConversionCase{"list", Value::list({1, 2}), 0, 0, 0.0, false, ""},
        ConversionCase{"map", Value::map({{"a", 1}}), 0, 0, 0.0, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueTest, UnsignedBeyondInt64BecomesReal) {
    // Values above the int64 maximum cannot be stored as Int, so they become Real and lose
    // exactness; reading one back as an integer then saturates. Small unsigned values such as 7
    // remain Int.
    Value v(std::numeric_limits<unsigned long long>::max());
    EXPECT_TRUE(v.isReal());
    EXPECT_EQ(v.longLongValue(), kI64Max);
    Value small(7ull);
    EXPECT_TRUE(small.isInt());
}

TEST(ValueTest, NullTextPointerIsNull) {
    // A typed null pointer must give Null just like a bare nullptr, not empty text and not
    // Missing, which is a separate state.
    const char* none = nullptr;
    EXPECT_TRUE(Value(none).isNull());
    EXPECT_TRUE(Value(nullptr).isNull());
}

TEST(ValueTest, NanReadsAsZeroButTrue) {
    // NaN has no integer reading and gives 0, yet it is not equal to zero and so counts as true.
    // Code must not assume that a true value has a nonzero integer reading.
    Value v(std::nan(""));
    EXPECT_EQ(v.longLongValue(), 0);
    EXPECT_TRUE(v.boolValue());
}

TEST(ValueTest, MapKeepsOrderAndAnswersMissing) {
    // Entries keep insertion order. Setting "b" again changes its value at index 0 without moving
    // it to the end, so the size stays 3 and "c" remains at index 2.
    Value m = Value::map({{"b", 1}, {"a", "x"}});
    m.set("c", 3.5);
    m.set("b", 2);  // replaces in place
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m.entries()[0].first, "b");
    EXPECT_EQ(m["b"].intValue(), 2);
    EXPECT_EQ(m.entries()[2].first, "c");
    EXPECT_TRUE(m["zzz"].isMissing());
    // Looking up a key in a text gives Missing, so lookups can be chained without checking each
    // level.
    EXPECT_TRUE(m["a"]["nested"].isMissing());
    EXPECT_TRUE(m.has("a"));
    // The result tells whether the key was there, which is why the second call returns false.
    EXPECT_TRUE(m.remove("a"));
    EXPECT_FALSE(m.remove("a"));
    EXPECT_FALSE(m.has("a"));
    EXPECT_EQ(m.size(), 2u);
}

TEST(ValueTest, AccessOnWrongTypesIsEmpty) {
    // Reading with the wrong accessor gives an empty answer and neither throws nor converts the
    // value.
    Value t("text");
    EXPECT_TRUE(t["k"].isMissing());
    EXPECT_TRUE(t[0].isMissing());
    EXPECT_TRUE(t.items().empty());
    EXPECT_TRUE(t.entries().empty());
    EXPECT_EQ(t.size(), 0u);
    EXPECT_FALSE(t.remove("k"));
    Value n(5);
    // text() returns stored text and does not format numbers, unlike stringValue().
    EXPECT_EQ(n.text(), "");
    Value l = Value::list({1});
    EXPECT_TRUE(l[1].isMissing());
    // The largest possible index guards the bounds check: a test written as index + 1 <= size
    // would wrap to 0 and pass.
    EXPECT_TRUE(l[size_t(-1)].isMissing());
}

TEST(ValueTest, SetAndPushConvertTheValue) {
    Value v("was text");
    // Writing a key into a non-map discards the old content, so the text is gone afterwards. In
    // the same way, push() turns a Missing value into a list.
    v.set("k", 1);
    EXPECT_TRUE(v.isMap());
    EXPECT_EQ(v["k"].intValue(), 1);
    Value w;
    w.push("a");
    w.push(2);
    EXPECT_TRUE(w.isList());
    EXPECT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].text(), "a");
}

TEST(ValueTest, CopiesAreIndependent) {
    Value a = Value::map({{"list", Value::list({1, 2})}});
    Value b = a;
    b.set("extra", true);
    // inner is a separate copy, so pushing to it changes neither a nor b until it is set back
    // under "list". That leaves 2 items in a and 3 in b.
    Value inner = b["list"];
    inner.push(3);
    b.set("list", inner);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a["list"].size(), 2u);
    EXPECT_EQ(b["list"].size(), 3u);
    Value c = a;
    c.mutableItems();  // turns c into an empty list; a untouched
    EXPECT_TRUE(a.isMap());
    EXPECT_TRUE(c.isList());
    EXPECT_TRUE(c.empty());
}

// A moved value leaves its source Missing, whatever either held before; a copy keeps its own text.
TEST(ValueTest, MovesLeaveTheSourceMissing) {
    const std::string longText(40, 'x');
    // These cover inline text, a 40-character text, empty text, a number, a container and Null.
    // The nested loops try each as source and as target, 36 pairs in all, because a move
    // assignment has to release whatever the target held before.
    const Value holds[] = {Value("short"), Value(longText), Value(""), Value(7), Value::list({1}), Value::null()};
    for (const Value& from : holds) {
        for (const Value& into : holds) {
            Value source = from;
            Value target = into;
            target = std::move(source);
            EXPECT_TRUE(source.isMissing());
            EXPECT_EQ(target, from);
            Value constructed(std::move(target));
            EXPECT_TRUE(target.isMissing());
            EXPECT_EQ(constructed, from);
            Value copy = constructed;
            // Overwriting the copy must leave the value it was copied from intact, even if the two
            // shared storage.
            copy = Value("other");
            EXPECT_EQ(constructed, from);
        }
    }
    Value self(longText);
    // Self-move is the exception to the rule that the source ends up Missing. Source and target
    // are the same object here, so clearing the source after the transfer would destroy the text.
    Value& alias = self;
    self = std::move(alias);
    EXPECT_EQ(self.text(), longText);
}

TEST(ValueTest, EqualityComparesNumbersByValue) {
    // Int, Real and Bool compare by numeric value, but a number never equals a text with the same
    // digits.
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_NE(Value::null(), Value());
    EXPECT_EQ(Value::null(), Value(nullptr));
    EXPECT_EQ(Value::map({{"a", Value::list({1, "x"})}}), Value::map({{"a", Value::list({1, "x"})}}));
    // Entry order is part of a map's equality, so the same pairs in another order differ.
    EXPECT_NE(Value::map({{"a", 1}, {"b", 2}}), Value::map({{"b", 2}, {"a", 1}}));
}

TEST(ValueTest, ReplaceNullsWithEmptyTextReachesEveryLevel) {
    Value v = Value::map({{"a", Value::null()},
                          {"b", Value::list({Value::null(), 1, Value::map({{"c", nullptr}})})},
                          {"d", "keep"}});
    // Taken before the change, this copy shows whether the replacement, which works in place at
    // each depth, leaks into nested data held by another value.
    Value before = v;
    v.replaceNullsWithEmptyText();
    EXPECT_TRUE(v["a"].isText());
    EXPECT_EQ(v["a"].text(), "");
    EXPECT_TRUE(v["b"][0].isText());
    EXPECT_EQ(v["b"][1].intValue(), 1);
    EXPECT_TRUE(v["b"][2]["c"].isText());
    EXPECT_EQ(v["d"].text(), "keep");
    // The copy taken before is untouched.
    EXPECT_TRUE(before["a"].isNull());
    EXPECT_TRUE(before["b"][2]["c"].isNull());

    Value top = Value::null();
    top.replaceNullsWithEmptyText();
    EXPECT_TRUE(top.isText());
    // Only Null is replaced; Missing stays Missing, so an absent value does not turn into a
    // present empty text.
    Value missing;
    missing.replaceNullsWithEmptyText();
    EXPECT_TRUE(missing.isMissing());
}

// Texts of every length, short ones held in the value itself and long ones on the heap, read as
// themselves through copies and drops, and new texts made in the memory of dropped ones never show
// through a text still held elsewhere.
TEST(ValueTest, TextsReadAsThemselvesWhenTheirBoxesAreReused) {
    // Neighbouring lengths around 16 and 256 expose size checks that are off by one there.
    const size_t lengths[] = {1, 15, 16, 17, 40, 255, 256, 257, 5000};
    auto textOf = [](size_t length, char c) { return std::string(length, c); };
    for (int round = 0; round < 3; ++round) {
        std::vector<Value> made;
        std::vector<std::string> expected;
        for (size_t i = 0; i < 400; ++i) {
            // Lengths cycle so a box is refilled with both shorter and longer texts than it held.
            const size_t length = lengths[(i * 7 + static_cast<size_t>(round)) % std::size(lengths)];
            std::string t = textOf(length, static_cast<char>('a' + (i + static_cast<size_t>(round)) % 26));
            // The three constructors take turns. Each must copy the characters, because t is moved
            // into expected on the next line and goes out of scope right after.
            made.push_back(i % 3 == 0 ? Value(t) : i % 3 == 1 ? Value(std::string_view(t)) : Value(t.c_str()));
            expected.push_back(std::move(t));
        }
        // Dropping one holder keeps the text for the other.
        std::vector<Value> kept(made.begin(), made.begin() + 50);
        // After the first 50 are erased, made[i] matches expected[i + 50]. Those 50 texts live on
        // through kept.
        made.erase(made.begin(), made.begin() + 50);
        for (size_t i = 0; i < made.size(); ++i) ASSERT_EQ(made[i].text(), expected[i + 50]) << round << " " << i;
        made.clear();  // their memory serves the next texts
        std::vector<Value> next;
        // The view points at a temporary that dies at the end of the statement, so the Value must
        // own its characters by then.
        for (size_t i = 0; i < 400; ++i) next.push_back(Value(std::string_view(textOf(20 + i % 300, 'z'))));
        // This check has to come after next is filled. If clear() had released memory that kept
        // still uses, runs of "z" would appear here.
        for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i].text(), expected[i]) << round << " " << i;
        for (size_t i = 0; i < next.size(); ++i) ASSERT_EQ(next[i].text(), textOf(20 + i % 300, 'z'));
        // A copy changed in place leaves the other holder's text as it was.
        Value a = next[0];
        // Turning the copy into a list drops just its own hold on the text.
        a.mutableItems();
        EXPECT_EQ(next[0].text(), textOf(20, 'z'));
    }
}

// Texts made on one thread and dropped on another stay intact in their copies, and the memory freed
// there serves new texts on either thread.
TEST(ValueTest, TextsDroppedOnAnotherThreadStayIntact) {
    std::vector<Value> made;
    for (int i = 0; i < 300; ++i) made.push_back(Value(std::string(32 + i % 64, static_cast<char>('A' + i % 26))));
    // A second holder for each text, so dropping the originals on the other thread must not free
    // the characters.
    std::vector<Value> copies = made;
    // Moving the vector into the lambda makes the worker the one that drops these values, and
    // mutable is needed to call clear() on the capture. The join comes before copies is read, so
    // the main thread checks them only once the worker has finished.
    std::thread([moved = std::move(made)]() mutable {
        moved.clear();
        std::vector<Value> there;
        for (int i = 0; i < 300; ++i) there.push_back(Value(std::string_view(std::string(48, 'q'))));
        // A failed ASSERT returns from the lambda alone, so the checks after the join still run.
        for (auto& v : there) ASSERT_EQ(v.text(), std::string(48, 'q'));
    }).join();
    for (int i = 0; i < 300; ++i) EXPECT_EQ(copies[static_cast<size_t>(i)].text(), std::string(32 + i % 64, static_cast<char>('A' + i % 26)));
    // The remaining holders go away on this thread, and the 70-character texts below are then made
    // after frees on both threads.
    copies.clear();
    std::vector<Value> here;
    for (int i = 0; i < 300; ++i) here.push_back(Value(std::string_view(std::string(70, 'r'))));
    for (auto& v : here) EXPECT_EQ(v.text(), std::string(70, 'r'));
}

}  // namespace

#include "platform/foundation/Checked.h"

namespace {

// Covers both directions of overflow for addition and subtraction, plus the conversion from
// double.
TEST(CheckedArithmetic, SaturatesAtTheEdgesInsteadOfOverflowing) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t a, b, sum, difference;
    };
    // A result that does not fit becomes the nearest limit: 1700000000 - kMin would exceed kMax
    // and gives kMax, while -5 - kMax falls below kMin and gives kMin. Subtraction cannot be
    // written as adding -b, since kMin has no positive counterpart in 64 bits.
    const Case cases[] = {
        {1, 2, 3, -1},
        {kMax, 1, kMax, kMax - 1},
        {kMin, -1, kMin, kMin + 1},
        {1700000000, kMin, kMin + 1700000000, kMax},
        {-5, kMax, kMax - 5, kMin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::saturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(platform::saturatingSub(c.a, c.b), c.difference) << c.a << " - " << c.b;
    }
    // Converting an out-of-range double or NaN to an integer is undefined in C++, so the helper
    // has to settle these cases before the cast. NaN gives 0, and ordinary values are truncated
    // toward zero, so -2.9 becomes -2.
    EXPECT_EQ(platform::clampToInt64(1e300), kMax);
    EXPECT_EQ(platform::clampToInt64(-1e300), kMin);
    EXPECT_EQ(platform::clampToInt64(std::nan("")), 0);
    EXPECT_EQ(platform::clampToInt64(-2.9), -2);
}

}  // namespace
