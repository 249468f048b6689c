#include "base/VLMap.h"
#include "velamo/base/TrackedRef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velamo_test::TrackedRef;
using Names = std::vector<std::string>;
using TrackedMap = velamo::Map<std::string, TrackedRef*>;

// Stores a new object under the key and leaves the map its only owner.
TrackedRef* insertOwned(TrackedMap& map, const std::string& key, Names* destroyed,
                        const std::string& name) {
    auto* object = new TrackedRef(destroyed, name);
    map.insert(key, object);
    object->release();
    return object;
}

TEST(Map, InsertingTheStoredObjectAgainUnderItsKeyKeepsItAlive) {
    Names destroyed;
    TrackedMap map;
    auto* object = insertOwned(map, "k", &destroyed, "a");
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
    EXPECT_EQ(destroyed.size(), 2u);
}

} // namespace
