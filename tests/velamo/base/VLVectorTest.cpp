/*
 * Checks that Vector holds one reference for each element it stores and gives it back on erase,
 * clear and destruction. TrackedRef objects write their names into a destroyed list as they die,
 * which makes both the moment and the order of release visible. The last test lets element
 * destructors modify the vector while it is removing them.
 */
#include "base/VLVector.h"
#include "velamo/base/TrackedRef.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using velamo_test::TrackedRef;
using Names = std::vector<std::string>;

// Three objects owned only by the vector.
class VectorTest : public ::testing::Test {
protected:
    // Each object starts with one reference, pushBack() adds a second and release() drops the
    // first. The vector is then the sole owner, so removing an element destroys it.
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) {
            auto* object = new TrackedRef(&destroyed, name);
            objects.push_back(object);
            vector.pushBack(object);
            object->release();
        }
    }
    // Must be declared before vector: members are destroyed in reverse order, and the elements
    // still write their names here while the vector goes away.
    Names destroyed;
    std::vector<TrackedRef*> objects;
    velamo::Vector<TrackedRef*> vector;
};

TEST_F(VectorTest, PushBackRetainsAndAtDoesNot) {
    EXPECT_EQ(vector.size(), 3);
    EXPECT_EQ(vector.at(1), objects[1]);
    EXPECT_EQ(objects[1]->getReferenceCount(), 1u);
}

TEST_F(VectorTest, EraseReleasesTheElementAndKeepsTheOthersInOrder) {
    auto next = vector.erase(0);
    EXPECT_EQ(destroyed, Names{"a"});
    ASSERT_EQ(vector.size(), 2);
    EXPECT_EQ(*next, objects[1]);
    EXPECT_EQ(vector.at(0), objects[1]);
    EXPECT_EQ(vector.at(1), objects[2]);
}

TEST_F(VectorTest, ClearReleasesFromFirstToLast) {
    vector.clear();
    EXPECT_EQ(destroyed, (Names{"a", "b", "c"}));
    EXPECT_TRUE(vector.empty());
}

TEST(Vector, DestructionReleasesEveryReferenceItHolds) {
    Names destroyed;
    auto* object = new TrackedRef(&destroyed, "a");
    {
        velamo::Vector<TrackedRef*> vector;
        vector.pushBack(object);
        vector.pushBack(object);
        // One reference from new plus one for each push, even though both pushes store the same
        // pointer: 1 + 2 = 3.
        EXPECT_EQ(object->getReferenceCount(), 3u);
    }
    EXPECT_EQ(object->getReferenceCount(), 1u);
    object->release();
    EXPECT_EQ(destroyed, Names{"a"});
}

// An element whose destructor changes the same vector: the removal is complete before it runs.
TEST(Vector, ElementDestructorChangingTheVectorSeesItAlreadyRemoved) {
    Names destroyed;
    velamo::Vector<TrackedRef*> vector;
    auto add = [&](const char* name, std::function<void()> onDestroy) {
        auto* object = new TrackedRef(&destroyed, name, std::move(onDestroy));
        vector.pushBack(object);
        object->release();
    };
    add("a", [&] {
        // "a" has already left: index 0 is now "b".
        vector.erase(0);
    });
    add("b", {});
    add("c", {});

    // Removing "a" leaves b, c; its destructor then erases "b", leaving only c. The returned
    // iterator must match that final state, not the one before the nested erase.
    auto next = vector.erase(0);
    EXPECT_EQ(destroyed, (Names{"a", "b"}));
    ASSERT_EQ(vector.size(), 1);
    EXPECT_EQ(next, vector.begin());

    add("d", [&] { vector.clear(); });
    add("e", {});
    // The vector holds c, d, e. Erasing "d" runs its callback, which clears c and e, hence the
    // order d, c, e.
    vector.erase(1);
    EXPECT_EQ(destroyed, (Names{"a", "b", "d", "c", "e"}));
    EXPECT_TRUE(vector.empty());

    // "g" is added while clear() is destroying "f". It must survive that clear(), so one element
    // remains.
    add("f", [&] { add("g", {}); });
    vector.clear();
    EXPECT_EQ(destroyed, (Names{"a", "b", "d", "c", "e", "f"}));
    EXPECT_EQ(vector.size(), 1);
}

} // namespace
