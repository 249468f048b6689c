/*
 * Checks how Value converts between kinds, copies and moves, assigns from parts of itself, and
 * hands out its containers. Two tables drive the parameterised tests: ConversionCase rows pair a
 * value with the result expected from each conversion, and AliasCase rows supply functions that
 * build a value, assign to it from inside itself and build the expected outcome. The copy and move
 * tests walk pairs of values from samplesOfEveryKind() and compare contents with sameValue(). Some
 * tests also compare container addresses, because reuse or transfer of the heap object is part of
 * the checked behaviour.
 */
#include "base/VLValue.h"
#include "support/SameValue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using velamo::Value;
using velamo::ValueMap;
using velamo::ValueVector;
using Type = Value::Type;

using velamo_test::sameMap;
using velamo_test::sameValue;
using velamo_test::sameVector;

// The aliasing, independence and accessor tests rely on these keys and on the count of three
// top-level entries. The inner map is stored twice by value, under "inner" and again inside the
// list, so a deep copy has a container two levels down to get right.
Value nestedMap() {
    ValueMap inner{{"n", Value(7)}, {"t", Value("deep")}};
    ValueVector list{Value(1.5), Value(inner), Value(true)};
    return Value(ValueMap{{"list", Value(list)}, {"inner", Value(inner)}, {"s", Value("text")}});
}

// Index 0 is a nested vector and index 1 a scalar. The aliasing cases pick them by position, so
// the order matters.
Value nestedVector() {
    return Value(ValueVector{Value(ValueVector{Value(1), Value("two")}), Value(3.0f)});
}

// NaN never equals itself, so two NaNs are matched explicitly. 0.0 == -0.0 holds too, which means
// the sign of a negative zero is checked only through its text, "-0.0000000".
bool sameFloat(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// ---- Conversions ---------------------------------------------------------------------------

struct ConversionCase {
    const char* name;
    Value value;
    // An INTEGER gives its low eight bits: 300 - 256 = 44, and -1 gives 255. A negative FLOAT or
    // DOUBLE gives 0 instead, so Value(-1) and Value(-1.0) differ here.
    unsigned char asByte;
    // Fractions are cut toward zero, so -3.9f gives -3. Doubles outside the int range stop at
    // INT_MIN or INT_MAX, and text yields its leading number, 12 for "12abc".
    int asInt;
    // Negative floats and doubles give 0 and 1e10 stops at UINT_MAX, but the text "-1" wraps round
    // to 4294967295.
    unsigned int asUnsigned;
    // Large integers round to the nearest float: INT_MAX, 2147483647, is expected as
    // 2147483648.0f.
    float asFloat;
    // A FLOAT is widened as stored, hence static_cast<double>(-3.9f) in the table and not -3.9.
    // Text keeps seven decimals without rounding up: "3.14159265" gives 3.1415926.
    double asDouble;
    // Text is false for exactly "0" and "false" among the rows; "False", "0.0" and even "" are
    // true. NaN is true, while a vector or map is false although it has elements.
    bool asBool;
    // A FLOAT prints with seven decimals and a DOUBLE with sixteen, so 0.00000005f becomes
    // "0.0000001". Containers give an empty text.
    std::string asString;
    bool unsignedDefined = true;  // asUnsignedInt of a negative INTEGER is outside its contract
};

// GoogleTest finds this through argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class ValueConversion : public ::testing::TestWithParam<ConversionCase> {};

// Runs all the conversions on one value, then checks that its kind is still the one it started
// with: reading a value as another kind must not convert it.
TEST_P(ValueConversion, GivesTheDefinedResultForEachTargetKind) {
    const ConversionCase& c = GetParam();
    const Type before = c.value.getType();
    EXPECT_EQ(c.value.asByte(), c.asByte);
    EXPECT_EQ(c.value.asInt(), c.asInt);
    // The rows for INTEGER -1 and -2 hold a filler 0 in asUnsigned, so it must not be compared.
    if (c.unsignedDefined) {
        EXPECT_EQ(c.value.asUnsignedInt(), c.asUnsigned);
    }
    EXPECT_TRUE(sameFloat(c.value.asFloat(), c.asFloat)) << c.value.asFloat();
    EXPECT_TRUE(sameFloat(c.value.asDouble(), c.asDouble)) << c.value.asDouble();
    EXPECT_EQ(c.value.asBool(), c.asBool);
    EXPECT_EQ(c.value.asString(), c.asString);
    EXPECT_EQ(c.value.getType(), before);
}

const float kNanF = std::nanf("");

// Each row lists its results in field order. For example, Value(256.7f) truncates to 256, whose
// low byte is 0, and prints as 256.7000122 because the nearest float lies slightly above 256.7.
// The closing lambda turns the name field into the test's suffix, so names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueConversion,
    ::testing::Values(
        ConversionCase{"None", Value(), 0, 0, 0, 0.0f, 0.0, false, ""},
        ConversionCase{"Integer300", Value(300), 44, 300, 300, 300.0f, 300.0, true, "300"},
        ConversionCase{"IntegerMinus1", Value(-1), 255, -1, 0, -1.0f, -1.0, true, "-1", false},
        ConversionCase{"IntegerMinus2", Value(-2), 254, -2, 0, -2.0f, -2.0, true, "-2", false},
        ConversionCase{"IntegerZero", Value(0), 0, 0, 0, 0.0f, 0.0, false, "0"},
        ConversionCase{"IntegerMax", Value(INT_MAX), 255, INT_MAX, INT_MAX, 2147483648.0f, 2147483647.0, true,
                       "2147483647"},
        ConversionCase{"Float1_5", Value(1.5f), 1, 1, 1, 1.5f, 1.5, true, "1.5000000"},
        ConversionCase{"FloatMinus3_9", Value(-3.9f), 0, -3, 0, -3.9f, static_cast<double>(-3.9f), true,
                       "-3.9000001"},
        ConversionCase{"Float256_7", Value(256.7f), 0, 256, 256, 256.7f, static_cast<double>(256.7f), true,
                       "256.7000122"},
        ConversionCase{"FloatRoundsToSevenPlaces", Value(0.00000005f), 0, 0, 0, 0.00000005f,
                       static_cast<double>(0.00000005f), true, "0.0000001"},
        ConversionCase{"FloatNaN", Value(kNanF), 0, 0, 0, kNanF, std::nan(""), true, "nan"},
        ConversionCase{"FloatNegativeZero", Value(-0.0f), 0, 0, 0, -0.0f, -0.0, false, "-0.0000000"},
        ConversionCase{"Double0_1", Value(0.1), 0, 0, 0, 0.1f, 0.1, true, "0.1000000000000000"},
        ConversionCase{"DoubleRoundsToSixteenPlaces", Value(1.23456789), 1, 1, 1, 1.23456789f, 1.23456789, true,
                       "1.2345678899999999"},
        ConversionCase{"DoubleMinus1", Value(-1.0), 0, -1, 0, -1.0f, -1.0, true, "-1.0000000000000000"},
        ConversionCase{"DoubleAboveInt32Saturates", Value(1e10), 255, INT_MAX, UINT_MAX, 1e10f, 1e10, true,
                       "10000000000.0000000000000000"},
        ConversionCase{"DoubleBelowInt32Saturates", Value(-1e10), 0, INT_MIN, 0, -1e10f, -1e10, true,
                       "-10000000000.0000000000000000"},
        ConversionCase{"DoubleJustBelowUint32Max", Value(4294967295.9), 255, INT_MAX, UINT_MAX, 4294967296.0f,
                       4294967295.9, true, "4294967295.9000000953674316"},
        ConversionCase{"DoubleNaN", Value(std::nan("")), 0, 0, 0, kNanF, std::nan(""), true,
                       "nan"},
        ConversionCase{"BooleanTrue", Value(true), 1, 1, 1, 1.0f, 1.0, true, "true"},
        ConversionCase{"BooleanFalse", Value(false), 0, 0, 0, 0.0f, 0.0, false, "false"},
        ConversionCase{"TextWithTrailingLetters", Value("12abc"), 12, 12, 12, 12.0f, 12.0, true, "12abc"},
        ConversionCase{"TextWithLeadingBlank", Value(" 42"), 42, 42, 42, 42.0f, 42.0, true, " 42"},
        ConversionCase{"TextMinusOne", Value("-1"), 255, -1, 4294967295u, -1.0f, -1.0, true, "-1"},
        ConversionCase{"TextWithoutDigits", Value("abc"), 0, 0, 0, 0.0f, 0.0, true, "abc"},
        ConversionCase{"TextZero", Value("0"), 0, 0, 0, 0.0f, 0.0, false, "0"},
        ConversionCase{"TextFalse", Value("false"), 0, 0, 0, 0.0f, 0.0, false, "false"},
        ConversionCase{"TextCapitalFalse", Value("False"), 0, 0, 0, 0.0f, 0.0, true, "False"},
        ConversionCase{"TextZeroPointZero", Value("0.0"), 0, 0, 0, 0.0f, 0.0, true, "0.0"},
        ConversionCase{"TextEmpty", Value(""), 0, 0, 0, 0.0f, 0.0, true, ""},
        ConversionCase{"Text300", Value("300"), 44, 300, 300, 300.0f, 300.0, true, "300"},
        ConversionCase{"TextKeepsSevenDecimals", Value("3.14159265"), 3, 3, 3, 3.1415926f, 3.1415926, true,
                       "3.14159265"},
        ConversionCase{"NullTextPointer", Value(static_cast<const char*>(nullptr)), 0, 0, 0, 0.0f, 0.0, true,
                       ""},
        ConversionCase{"Vector", nestedVector(), 0, 0, 0, 0.0f, 0.0, false, ""},
        ConversionCase{"Map", nestedMap(), 0, 0, 0, 0.0f, 0.0, false, ""}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(Value, NullTextPointerGivesAStringValue) {
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).getType(), Type::STRING);
}

TEST(Value, SharedNullIsNone) {
    EXPECT_EQ(Value::Null.getType(), Type::NONE);
    EXPECT_EQ(Value().getType(), Type::NONE);
}

// ---- Copy and move across every pair of kinds -----------------------------------------------

std::vector<Value> samplesOfEveryKind() {
    // Each entry has a different kind. 1e100 fits a double but no float, so a copy that narrowed
    // it would show.
    return {Value(),   Value(-5),      Value(2.25f),  Value(1e100), Value(true),
            Value("a"), nestedVector(), nestedMap()};
}

// Eight sources times eight targets make 64 pairings, including those of equal kinds, where the
// target may refill its storage instead of replacing it.
TEST(ValueAssignment, CopyFromEveryKindOntoEveryKindIsDeepAndLeavesTheSource) {
    for (const Value& source : samplesOfEveryKind()) {
        // The list is rebuilt for each source and its elements are copied into target, so no
        // assignment meets a target left over from an earlier pairing.
        for (Value target : samplesOfEveryKind()) {
            const Value sourceBefore = source;
            const int targetKind = static_cast<int>(target.getType());
            target = source;
            EXPECT_TRUE(sameValue(target, source))
                << static_cast<int>(source.getType()) << " onto " << targetKind;
            EXPECT_TRUE(sameValue(source, sourceBefore));
        }
    }
}

TEST(ValueAssignment, MoveFromEveryKindOntoEveryKindEmptiesTheSource) {
    for (const Value& original : samplesOfEveryKind()) {
        for (Value target : samplesOfEveryKind()) {
            Value source = original;
            const int targetKind = static_cast<int>(target.getType());
            target = std::move(source);
            EXPECT_TRUE(sameValue(target, original))
                << static_cast<int>(original.getType()) << " onto " << targetKind;
            // Reading the source after the move is deliberate: a moved-from Value has a defined
            // state and must read as NONE.
            EXPECT_EQ(source.getType(), Type::NONE);
            EXPECT_EQ(source.asInt(), 0);
            EXPECT_EQ(source.asString(), "");
            // asValueMap() on a non-const Value turns it into a MAP, so this check has to come
            // after the ones that expect NONE and an empty text.
            EXPECT_TRUE(source.asValueMap().empty());
        }
    }
}

TEST(ValueAssignment, ConstructionCopiesAndMovesEveryKind) {
    for (const Value& original : samplesOfEveryKind()) {
        Value source = original;
        Value copied(source);
        EXPECT_TRUE(sameValue(copied, original));
        Value moved(std::move(source));
        EXPECT_TRUE(sameValue(moved, original));
        EXPECT_EQ(source.getType(), Type::NONE);
    }
}

// Changes the copy in three places, a top-level text, a number in the nested map and the nested
// list, then compares the original with a freshly built map. A copy that shared one of these
// containers would have altered the original.
TEST(ValueAssignment, CopyOfAMapIsIndependentDownToNestedContainers) {
    Value original = nestedMap();
    Value copy = original;
    copy.asValueMap()["s"] = std::string("changed");
    copy.asValueMap()["inner"].asValueMap()["n"] = 99.0;
    copy.asValueMap()["list"].asValueVector().push_back(Value(1));
    EXPECT_TRUE(sameValue(original, nestedMap()));
    EXPECT_NE(&copy.asValueMap()["inner"].asValueMap(), &original.asValueMap()["inner"].asValueMap());
}

TEST(ValueAssignment, MoveHandsOverTheVeryHeapObject) {
    Value source = nestedMap();
    // The address is taken before the move. Finding it again in target, and then in constructed,
    // shows that move assignment and move construction both pass on the map itself without copying
    // its entries.
    const ValueMap* held = &source.asValueMap();
    Value target(3);
    target = std::move(source);
    EXPECT_EQ(&target.asValueMap(), held);
    Value constructed(std::move(target));
    EXPECT_EQ(&constructed.asValueMap(), held);
}

// When both sides are maps, the target's own map object is refilled. A pointer to that map
// therefore stays valid across the assignment, although the old entries are gone.
TEST(ValueAssignment, CopyOntoTheSameContainerKindKeepsTheTargetsContainer) {
    Value target(ValueMap{{"old", Value(1)}});
    const ValueMap* held = &target.asValueMap();
    Value source = nestedMap();
    target = source;
    EXPECT_EQ(&target.asValueMap(), held);
    EXPECT_TRUE(sameValue(target, source));
}

TEST(ValueAssignment, ScalarAssignmentsResetTheKind) {
    Value v("text");
    v = 2.5;
    EXPECT_EQ(v.getType(), Type::DOUBLE);
    EXPECT_EQ(v.asDouble(), 2.5);
    v = true;
    EXPECT_EQ(v.getType(), Type::BOOLEAN);
    EXPECT_TRUE(v.asBool());
    v = std::string("again");
    EXPECT_EQ(v.getType(), Type::STRING);
    EXPECT_EQ(v.asString(), "again");
    v = "literal";  // must not pick the bool overload
    EXPECT_EQ(v.getType(), Type::STRING);
    EXPECT_EQ(v.asString(), "literal");
    // Assigning a float ends as DOUBLE, whereas a Value constructed from a float prints with seven
    // decimals in the conversion table.
    v = 1.5f;
    EXPECT_EQ(v.getType(), Type::DOUBLE);
}

// ---- Assignments whose source lives inside the target --------------------------------------

struct AliasCase {
    const char* name;
    // A factory and not a stored value, so each run modifies fresh data.
    std::function<Value()> start;
    // Performs one assignment whose right-hand side is part of the given value, or the value
    // itself.
    std::function<void(Value&)> assign;
    std::function<Value()> expected;
};

void PrintTo(const AliasCase& c, std::ostream* os) {
    *os << c.name;
}

class ValueAliasing : public ::testing::TestWithParam<AliasCase> {};

// The source belongs to the target's old contents. An assignment that released those contents
// first would go on to read a destroyed object, so the source has to be secured before the old
// container goes.
TEST_P(ValueAliasing, AssignmentFromInsideTheTargetIsSafe) {
    Value v = GetParam().start();
    GetParam().assign(v);
    EXPECT_TRUE(sameValue(v, GetParam().expected())) << v.asString();
}

// In CopyNestedMap the outer map of three entries must be replaced by its own "inner" entry,
// leaving n = 7 and t = "deep". AssignOwnMapKey uses a std::string owned by the map as its source.
// The self cases expect the starting value back, and that includes SelfMove, where the usual
// emptying of the source must not happen.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueAliasing,
    ::testing::Values(
        AliasCase{"CopyNestedText", nestedMap, [](Value& v) { v = v.asValueMap()["s"]; },
                  [] { return Value("text"); }},
        AliasCase{"CopyNestedMap", nestedMap, [](Value& v) { v = v.asValueMap()["inner"]; },
                  [] { return Value(ValueMap{{"n", Value(7)}, {"t", Value("deep")}}); }},
        AliasCase{"CopyNestedVector", nestedVector, [](Value& v) { v = v.asValueVector()[0]; },
                  [] { return Value(ValueVector{Value(1), Value("two")}); }},
        AliasCase{"CopyScalarOutOfVector", nestedVector, [](Value& v) { v = v.asValueVector()[1]; },
                  [] { return Value(3.0f); }},
        AliasCase{"MoveNestedText", nestedMap, [](Value& v) { v = std::move(v.asValueMap()["s"]); },
                  [] { return Value("text"); }},
        AliasCase{"MoveNestedMap", nestedMap, [](Value& v) { v = std::move(v.asValueMap()["inner"]); },
                  [] { return Value(ValueMap{{"n", Value(7)}, {"t", Value("deep")}}); }},
        AliasCase{"MoveNestedVector", nestedVector, [](Value& v) { v = std::move(v.asValueVector()[0]); },
                  [] { return Value(ValueVector{Value(1), Value("two")}); }},
        AliasCase{"AssignOwnMapKey", [] { return Value(ValueMap{{"only", Value(1)}}); },
                  [](Value& v) { v = v.asValueMap().begin()->first; }, [] { return Value("only"); }},
        AliasCase{"SelfCopy", nestedMap,
                  [](Value& v) {
                      Value& same = v;
                      v = same;
                  },
                  nestedMap},
        AliasCase{"SelfMove", nestedMap,
                  [](Value& v) {
                      // Going through a second name keeps both sides the same object without the
                      // compiler warning that a literal self-move can draw.
                      Value& same = v;
                      v = std::move(same);
                  },
                  nestedMap},
        AliasCase{"SelfCopyOfText", [] { return Value("t"); },
                  [](Value& v) {
                      Value& same = v;
                      v = same;
                  },
                  [] { return Value("t"); }}),
    [](const ::testing::TestParamInfo<AliasCase>& info) { return std::string(info.param.name); });

// ---- Container accessors --------------------------------------------------------------------

TEST(ValueContainers, ReadOnlyAccessorsOnOtherKindsGiveTheSharedEmptyContainers) {
    // Being const selects the read-only accessors, which leave the kind alone; the non-const ones
    // convert the value, as the next test shows.
    const Value number(4);
    // Addresses are compared, not just emptiness: a mismatch must return the shared object itself.
    EXPECT_EQ(&number.asValueVector(), &velamo::ValueVectorNull);
    EXPECT_EQ(&number.asValueMap(), &velamo::ValueMapNull);
    EXPECT_EQ(&number.asIntKeyMap(), &velamo::ValueMapIntKeyNull);
    const Value map = nestedMap();
    EXPECT_EQ(&map.asValueVector(), &velamo::ValueVectorNull);
    EXPECT_EQ(map.asValueMap().size(), 3u);
    EXPECT_EQ(number.getType(), Type::INTEGER);
}

TEST(ValueContainers, ModifiableAccessorTurnsOtherKindsIntoAnEmptyContainer) {
    Value none;
    EXPECT_TRUE(none.asValueMap().empty());
    EXPECT_EQ(none.getType(), Type::MAP);

    Value text("x");
    // The text is discarded when the value becomes a vector, so the pushed element is the only
    // content.
    text.asValueVector().push_back(Value(1));
    EXPECT_EQ(text.getType(), Type::VECTOR);
    EXPECT_EQ(text.asValueVector().size(), 1u);

    Value map = nestedMap();
    map.asValueMap()["added"] = true;
    EXPECT_EQ(map.asValueMap().size(), 4u);  // same kind: content kept
}

TEST(ValueContainers, MissingMetadataReadsAsAnEmptyDictionary) {
    Value lookup(ValueMap{{"filenames", Value(ValueMap{})}});
    // The key is missing, so operator[] inserts a NONE value. The reference points into lookup, so
    // the conversion to MAP below happens in place.
    Value& metadata = lookup.asValueMap()["metadata"];
    // "version" is missing as well and is inserted as NONE, which reads as 0.
    EXPECT_EQ(metadata.asValueMap()["version"].asInt(), 0);
    EXPECT_EQ(metadata.getType(), Type::MAP);
}

} // namespace
