/*
 * Checks the engine's value type in two parts. The first needs no engine and covers conversions
 * between numbers, booleans and text, and what happens to the content when a value changes type,
 * is moved or is assigned to itself. The second runs under EngineTest and follows an object's
 * reference count and root flag while values holding it are copied, moved, overwritten and
 * destroyed.
 */
#include "EngineFixture.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace {

// One row of the conversion table: an input and the result expected from each integer conversion.
// The two 64-bit columns belong to toLong and toUlong.
struct IntegerCase {
    double input;
    int8_t int8;
    uint8_t uint8;
    int16_t int16;
    uint16_t uint16;
    int32_t int32;
    uint32_t uint32;
    int64_t int64;
    uint64_t uint64;
};
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.input; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Truncation toward zero, saturation at the 32/64-bit limits, low bits for the narrow forms.
const IntegerCase kIntegerCases[] = {
    {2.9, 2, 2, 2, 2, 2, 2, 2, 2},
    {-2.9, -2, 0, -2, 0, -2, 0, -2, 0},
    {-0.9, 0, 0, 0, 0, 0, 0, 0, 0},
    {200, -56, 200, 200, 200, 200, 200, 200, 200},
    {300, 44, 44, 300, 300, 300, 300, 300, 300},
    {256, 0, 0, 256, 256, 256, 256, 256, 256},
    {40000, 64, 64, -25536, 40000, 40000, 40000, 40000, 40000},
    {70000, 112, 112, 4464, 4464, 70000, 70000, 70000, 70000},
    {-1, -1, 0, -1, 0, -1, 0, -1, 0},
    {2147483648.0, -1, 0, -1, 0, 2147483647, 2147483648u, 2147483648LL, 2147483648ULL},
    {4294967297.0, -1, 255, -1, 65535, 2147483647, 4294967295u, 4294967297LL, 4294967297ULL},
    {1e10, -1, 255, -1, 65535, 2147483647, 4294967295u, 10000000000LL, 10000000000ULL},
    {-1e10, 0, 0, 0, 0, -2147483647 - 1, 0, -10000000000LL, 0},
    {1e19, -1, 255, -1, 65535, 2147483647, 4294967295u, std::numeric_limits<int64_t>::max(), 10000000000000000000ULL},
    {1e30, -1, 255, -1, 65535, 2147483647, 4294967295u, std::numeric_limits<int64_t>::max(),
     std::numeric_limits<uint64_t>::max()},
    {-1e30, 0, 0, 0, 0, -2147483647 - 1, 0, std::numeric_limits<int64_t>::min(), 0},
    {kNaN, 0, 0, 0, 0, 0, 0, 0, 0},
};

class ValueIntegerConversion : public ::testing::TestWithParam<IntegerCase> {};

// The 32-bit results saturate: 4294967297 is 2^32 + 1 and would give 1 under JavaScript's modular
// rule, but gives 2147483647 and 4294967295 here. The 8- and 16-bit results are the low bits of
// those saturated values, signed from signed and unsigned from unsigned. So 300 gives 300 - 256 =
// 44, 40000 gives 40000 - 65536 = -25536 as int16, and 2147483648 gives -1 as int8 but 0 as uint8.
TEST_P(ValueIntegerConversion, TruncatesAndSaturatesNotModular) {
    const IntegerCase& c = GetParam();
    const se::Value v(c.input);
    EXPECT_EQ(v.toInt8(), c.int8);
    EXPECT_EQ(v.toUint8(), c.uint8);
    EXPECT_EQ(v.toInt16(), c.int16);
    EXPECT_EQ(v.toUint16(), c.uint16);
    EXPECT_EQ(v.toInt32(), c.int32);
    EXPECT_EQ(v.toUint32(), c.uint32);
    EXPECT_EQ(v.toLong(), c.int64);
    EXPECT_EQ(v.toUlong(), c.uint64);
}

INSTANTIATE_TEST_SUITE_P(Table, ValueIntegerConversion, ::testing::ValuesIn(kIntegerCases));

TEST(Value, BooleansConvertAsOneAndZeroButAreNoNumbers) {
    const se::Value t(true);
    // Code that tests isNumber() before converting will pass over booleans, even though toNumber()
    // accepts them.
    EXPECT_FALSE(t.isNumber());
    EXPECT_EQ(t.toNumber(), 1.0);
    EXPECT_EQ(t.toInt32(), 1);
    EXPECT_EQ(se::Value(false).toUlong(), 0u);
}

TEST(Value, ToFloatRoundsAndOverflowsToInfinity) {
    EXPECT_EQ(se::Value(0.1).toFloat(), 0.1f);
    // 1e40 is beyond the largest float, about 3.4e38, and becomes infinity instead of being
    // clamped as the integer conversions do.
    EXPECT_TRUE(std::isinf(se::Value(1e40).toFloat()));
    EXPECT_EQ(se::Value(1.5f).toNumber(), 1.5);
}

// Numbers are written with up to 17 significant digits, enough to read the same double back, so
// 0.1 does not come out as "0.1". The texts for NaN, infinity and negative zero also differ from
// JavaScript's "NaN", "Infinity" and "0".
TEST(Value, ToStringForceTextOfEveryKind) {
    const std::pair<se::Value, const char*> cases[] = {
        {se::Value(0.1), "0.10000000000000001"},
        {se::Value(3.0), "3"},
        {se::Value(1e21), "1e+21"},
        {se::Value(kNaN), "nan"},
        {se::Value(std::numeric_limits<double>::infinity()), "inf"},
        {se::Value(-0.0), "-0"},
        {se::Value(true), "true"},
        {se::Value(false), "false"},
        {se::Value::Null, "null"},
        {se::Value::Undefined, "undefined"},
        {se::Value("text"), "text"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(value.toStringForce(), text);
    }
}

TEST(Value, NullStringPointerMakesNull) {
    se::Value v("x");
    // The cast selects the overload for C strings. A null pointer gives the null type and not an
    // empty string, so isString() cannot be assumed after setString().
    v.setString(static_cast<const char*>(nullptr));
    EXPECT_TRUE(v.isNull());
    EXPECT_TRUE(se::Value(static_cast<const char*>(nullptr)).isNull());
}

TEST(Value, StdStringKeepsEmbeddedNul) {
    // The explicit length keeps the NUL inside the std::string; built from the literal alone, it
    // would end after "a".
    const std::string text("a\0b", 3);
    EXPECT_EQ(se::Value(text).toString().size(), 3u);
}

TEST(Value, TypeChangesClearThePayload) {
    se::Value v("text");
    v.setNumber(2);
    EXPECT_TRUE(v.isNumber());
    // A value made from a type alone starts with that type's zero content: 0, false or an empty
    // string.
    se::Value n(se::Value::Type::Number);
    EXPECT_EQ(n.toNumber(), 0.0);
    se::Value b(se::Value::Type::Boolean);
    EXPECT_FALSE(b.toBoolean());
    se::Value s(se::Value::Type::String);
    EXPECT_EQ(s.toString(), "");
    v.setString("again");
    EXPECT_EQ(v.toString(), "again");
}

TEST(Value, MovesLeaveTheSourceUndefined) {
    se::Value a("moved text");
    se::Value b(std::move(a));
    // Reading the source after the move is intended: the type promises that it is undefined and
    // not merely in some valid state.
    EXPECT_TRUE(a.isUndefined());
    EXPECT_EQ(b.toString(), "moved text");
    se::Value c;
    c = std::move(b);
    EXPECT_TRUE(b.isUndefined());
    EXPECT_EQ(c.toString(), "moved text");
}

TEST(Value, SelfAssignmentChangesNothing) {
    se::Value v("same");
    // A second name for the same value, so the assignments below have one object as both source
    // and target. An assignment that cleared the target before reading the source would lose the
    // text.
    se::Value& alias = v;
    v = alias;
    EXPECT_EQ(v.toString(), "same");
    v = std::move(alias);
    EXPECT_EQ(v.toString(), "same");
}

// isObject() being true does not guarantee a pointer, so callers must check toObject() for null
// before using it.
TEST(Value, ObjectTypeWithoutObjectIsAPlaceholder) {
    const se::Value v(se::Value::Type::Object);
    EXPECT_TRUE(v.isObject());
    EXPECT_EQ(v.toObject(), nullptr);
}

using ValueObjectTest = EngineTest;

// The object starts with one reference, owned by the test. The rooting value adds a second and its
// copy a third, and each gives back its own when destroyed. Roots are counted too, which is why
// the object stays rooted when only the copy goes.
TEST_F(ValueObjectTest, RootingValueCopiesRootAndReferenceOnce) {
    se::Object* obj = se::Object::createPlainObject();
    {
        se::Value a(obj, true);
        EXPECT_EQ(obj->getRefCount(), 2u);
        EXPECT_TRUE(obj->isRooted());
        {
            se::Value b(a);
            EXPECT_EQ(obj->getRefCount(), 3u);
        }
        EXPECT_TRUE(obj->isRooted()) << "the copy's root is gone, the original's stays";
        EXPECT_EQ(obj->getRefCount(), 2u);
    }
    EXPECT_FALSE(obj->isRooted());
    EXPECT_EQ(obj->getRefCount(), 1u);
    obj->decRef();
}

TEST_F(ValueObjectTest, SettingTheHeldObjectAgainOnlyChangesTheRootFlag) {
    se::Object* obj = se::Object::createPlainObject();
    se::Value v(obj, true);
    v.setObject(obj, true);
    EXPECT_EQ(obj->getRefCount(), 2u);
    EXPECT_TRUE(obj->isRooted());
    // Gives up the root but keeps the reference, so the count stays at 2.
    v.setObject(obj, false);
    EXPECT_EQ(obj->getRefCount(), 2u);
    EXPECT_FALSE(obj->isRooted());
    se::Value same(obj, false);
    // The count reaches 3 when "same" is built. This assignment leaves it there, because v already
    // held the object.
    v = same;
    EXPECT_EQ(obj->getRefCount(), 3u);
    obj->decRef();
}

TEST_F(ValueObjectTest, MoveKeepsCountsAndSettingAnotherTypeReleases) {
    se::Object* obj = se::Object::createPlainObject();
    // The extra reference is taken and dropped again around building the value, so the count goes
    // 1, 2, 3, 2. What remains is the test's own reference and the one held by the value, and the
    // move hands the latter over without changing the count.
    obj->incRef();
    se::Value a(obj, true);
    obj->decRef();
    se::Value b(std::move(a));
    EXPECT_TRUE(a.isUndefined());
    EXPECT_EQ(obj->getRefCount(), 2u);
    EXPECT_TRUE(obj->isRooted());
    b.setNumber(1);
    EXPECT_EQ(obj->getRefCount(), 1u);
    EXPECT_FALSE(obj->isRooted());
    obj->decRef();
}

TEST_F(ValueObjectTest, NullObjectMakesNull) {
    se::Value v(static_cast<se::Object*>(nullptr));
    EXPECT_TRUE(v.isNull());
}

} // namespace
