/*
 * Checks how the map owns reference-counted values: it takes a reference on insert and gives it
 * back on replacement, erase, clear or destruction. The stored objects append their names to a
 * list when destroyed, which shows what died and in what order. The list is declared before the
 * map in each test, because values still stored when the map goes out of scope write to it.
 */
#include "base/VLMap.h"
#include "velamo/base/TrackedRef.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using velamo_test::TrackedRef;
using Names = std::vector<std::string>;
using TrackedMap = velamo::Map<std::string, TrackedRef*>;

// Stores a new object under the key and leaves the map its only owner.
TrackedRef* insertOwned(TrackedMap& map, const std::string& key, Names* destroyed,
                        const std::string& name) {
    // The count goes from 1 to 2 on insert and back to 1 on release, so dropping the entry
    // destroys the object at once. The returned pointer is borrowed and valid only while something
    // still holds the object.
    auto* object = new TrackedRef(destroyed, name);
    map.insert(key, object);
    object->release();
    return object;
}

TEST(Map, InsertingTheStoredObjectAgainUnderItsKeyKeepsItAlive) {
    Names destroyed;
    TrackedMap map;
    auto* object = insertOwned(map, "k", &destroyed, "a");
    // The map holds the only reference, so releasing the old value before retaining the new one
    // would destroy the object being inserted.
    map.insert("k", object);
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(object->getReferenceCount(), 1u);
    EXPECT_EQ(map.at("k"), object);
    EXPECT_EQ(map.size(), 1u);
}

TEST(Map, InsertingAnotherObjectUnderAKeyReleasesTheOldOne) {
    Names destroyed;
    TrackedMap map;
    insertOwned(map, "k", &destroyed, "old");
    auto* replacement = insertOwned(map, "k", &destroyed, "new");
    EXPECT_EQ(destroyed, Names{"old"});
    EXPECT_EQ(map.at("k"), replacement);
}

TEST(Map, AbsentKeyGivesNullAndErasesNothing) {
    Names destroyed;
    TrackedMap map;
    auto* object = insertOwned(map, "k", &destroyed, "a");
    EXPECT_EQ(map.at("missing"), nullptr);
    EXPECT_EQ(map.erase("missing"), 0u);
    EXPECT_EQ(object->getReferenceCount(), 1u);
    EXPECT_EQ(map.erase("k"), 1u);
    EXPECT_EQ(destroyed, Names{"a"});
    EXPECT_TRUE(map.empty());
}

TEST(Map, DestructionReleasesEveryValue) {
    Names destroyed;
    {
        TrackedMap map;
        insertOwned(map, "a", &destroyed, "a");
        insertOwned(map, "b", &destroyed, "b");
    }
    // Only the number is compared, so the test does not depend on the order of release.
    EXPECT_EQ(destroyed.size(), 2u);
}

// A value whose destructor changes the same map: the removal is complete before it runs.
TEST(Map, ValueDestructorChangingTheMapSeesItAlreadyRemoved) {
    Names destroyed;
    TrackedMap map;
    auto add = [&](const std::string& key, std::function<void()> onDestroy) {
        auto* object = new TrackedRef(&destroyed, key, std::move(onDestroy));
        map.insert(key, object);
        object->release();
    };
    // Starts as true so that the test also fails if the hook never runs.
    bool sawItself = true;
    add("a", [&] {
        sawItself = map.at("a") != nullptr;
        // This erase runs inside the erase of "a". The name is recorded before the hook is called,
        // hence the order a, b.
        map.erase("b");
    });
    add("b", {});
    add("c", {});
    EXPECT_EQ(map.erase("a"), 1u);
    EXPECT_FALSE(sawItself);
    EXPECT_EQ(destroyed, (Names{"a", "b"}));
    EXPECT_EQ(map.size(), 1u);

    // Both hooks change the map while clear is releasing its values. Whichever goes first, c, d
    // and e must each die once, which with a and b makes 5.
    add("d", [&] { map.clear(); });
    add("e", [&] { map.erase("c"); });
    map.clear();
    EXPECT_EQ(destroyed.size(), 5u);
    EXPECT_TRUE(map.empty());
}

} // namespace
