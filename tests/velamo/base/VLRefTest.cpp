/*
 * Covers the lifetime tools for reference-counted objects: manual retain and release, strong and
 * weak pointers, and the pool that holds references until it is cleared. A new object starts with
 * a count of 1, and the release that takes it to 0 runs the destructor, which records the object's
 * name. Autoreleasing adds no reference; it makes the pool responsible for one the caller already
 * holds. The pool tests work on one shared pool, so the fixture drains it after each of them.
 */
#include "base/VLAutoreleasePool.h"
#include "base/VLRef.h"
#include "base/RefPtr.h"
#include "base/WeakPtr.h"
#include "velamo/base/TrackedRef.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using velamo::AutoreleasePool;
using velamo::PoolManager;
using velamo_test::TrackedRef;
using Names = std::vector<std::string>;

AutoreleasePool* pool() { return PoolManager::getInstance()->getCurrentPool(); }

// The pool is process-wide: every test leaves it empty.
class AutoreleasePoolTest : public ::testing::Test {
protected:
    // The second clear is needed because an object autoreleased by a destructor during the first
    // one stays in the pool. Draining here, while the fixture still exists, also keeps the name
    // list alive for the destructors that write to it.
    void TearDown() override {
        pool()->clear();
        pool()->clear();
    }
    Names destroyed;
};

TEST(RefPtr, HoldsOneReferenceAndHandsItAcrossThreads) {
    Names destroyed;
    {
        // Adopting takes over the reference that new created, so the count stays 1. Building a
        // pointer from a raw one, as done for shared below, adds a reference instead.
        auto held = velamo::RefPtr<TrackedRef>::adopt(new TrackedRef(&destroyed, "a"));
        EXPECT_EQ(held->getReferenceCount(), 1u);
        velamo::RefPtr<TrackedRef> copy = held;
        EXPECT_EQ(held->getReferenceCount(), 2u);
        // The last holder may be dropped on a worker thread.
        std::thread worker([moved = std::move(copy)]() mutable { moved.reset(); });
        // Without the join the worker might not have dropped its reference yet, and the count
        // could still read 2.
        worker.join();
        EXPECT_EQ(held->getReferenceCount(), 1u);
        velamo::RefPtr<TrackedRef> shared(held.get());
        EXPECT_EQ(held->getReferenceCount(), 2u);
        EXPECT_TRUE(destroyed.empty());
    }
    EXPECT_EQ(destroyed, Names{"a"});
}

struct WeakOwner {
    int value = 7;
    // Declared last, so it is destroyed first: weak pointers already read null while the other
    // members are being destroyed.
    velamo::WeakPtrFactory<WeakOwner> weakFactory{this};
};

TEST(WeakPtr, ReadsNullOnceTheOwnerOrItsInvalidationIsGone) {
    velamo::WeakPtr<WeakOwner> early;
    velamo::WeakPtr<WeakOwner> late;
    {
        WeakOwner owner;
        early = owner.weakFactory.getWeakPtr();
        EXPECT_EQ(early->value, 7);
        // Invalidation cuts off the pointers handed out so far, not later ones. The factory stays
        // usable, and the pointer taken afterwards lasts until the owner is destroyed.
        owner.weakFactory.invalidateWeakPtrs();
        EXPECT_FALSE(early);
        late = owner.weakFactory.getWeakPtr();
        EXPECT_TRUE(late);
        EXPECT_TRUE(owner.weakFactory.hasWeakPtrs());
    }
    EXPECT_FALSE(late);
    EXPECT_EQ(velamo::WeakPtr<WeakOwner>().get(), nullptr);
}

TEST(Ref, CountsOwnersAndTheLastReleaseDestroys) {
    Names destroyed;
    auto* object = new TrackedRef(&destroyed, "a");
    EXPECT_EQ(object->getReferenceCount(), 1u);
    object->retain();
    EXPECT_EQ(object->getReferenceCount(), 2u);
    object->release();
    EXPECT_TRUE(destroyed.empty());
    object->release();
    EXPECT_EQ(destroyed, Names{"a"});
}

TEST_F(AutoreleasePoolTest, TheCurrentPoolIsAlwaysTheOneCreatedWithTheManager) {
    AutoreleasePool* first = pool();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool(), first);
    EXPECT_FALSE(first->isClearing());
}

TEST_F(AutoreleasePoolTest, AutoreleaseHandsTheReferenceToThePoolUntilClear) {
    auto* object = new TrackedRef(&destroyed, "a");
    EXPECT_EQ(object->autorelease(), object);
    // Still 1, since the pool took over the reference from new; a release here as well would be
    // one too many.
    EXPECT_EQ(object->getReferenceCount(), 1u);
    EXPECT_TRUE(pool()->contains(object));
    EXPECT_TRUE(PoolManager::getInstance()->isObjectInPools(object));
    EXPECT_TRUE(destroyed.empty());
    pool()->clear();
    EXPECT_EQ(destroyed, Names{"a"});
}

TEST_F(AutoreleasePoolTest, ObjectAutoreleasedTwiceIsReleasedTwiceByOneClear) {
    auto* object = new TrackedRef(&destroyed, "a");
    // Makes the count 2, one reference for each autorelease. The pool keeps both entries for the
    // same object, so without this the second release would reach a destroyed object.
    object->retain();
    object->autorelease();
    object->autorelease();
    pool()->clear();
    EXPECT_EQ(destroyed, Names{"a"});
}

TEST_F(AutoreleasePoolTest, ClearReleasesInAutoreleaseOrder) {
    for (const char* name : {"a", "b", "c"}) {
        (new TrackedRef(&destroyed, name))->autorelease();
    }
    pool()->clear();
    EXPECT_EQ(destroyed, (Names{"a", "b", "c"}));
    EXPECT_FALSE(pool()->isClearing());
}

TEST_F(AutoreleasePoolTest, ObjectAutoreleasedByADestructorDuringClearSurvivesToTheNextClear) {
    auto* late = new TrackedRef(&destroyed, "late");
    bool clearingSeen = false;
    auto* first = new TrackedRef(&destroyed, "first", [&] {
        clearingSeen = pool()->isClearing();
        // Runs in the middle of clear, so the pool receives an object while it is releasing
        // others. It must keep the newcomer for the next round, neither losing it nor releasing it
        // in this one.
        late->autorelease();
    });
    first->autorelease();

    pool()->clear();
    EXPECT_TRUE(clearingSeen);
    EXPECT_EQ(destroyed, Names{"first"});
    EXPECT_TRUE(pool()->contains(late));

    pool()->clear();
    EXPECT_EQ(destroyed, (Names{"first", "late"}));
}

TEST_F(AutoreleasePoolTest, FinalizerSeeingTheLastReferenceDefersDestructionToClear) {
    auto* object = new TrackedRef(&destroyed, "a");
    // The finalizers' rule: autorelease the last reference, release any other.
    auto giveUp = [](velamo::Ref* ref) {
        if (ref->getReferenceCount() == 1) {
            ref->autorelease();
        } else {
            ref->release();
        }
    };
    object->retain();
    // The count is 2, so this call releases and leaves 1. The next call sees 1 and autoreleases,
    // which keeps the count at 1, so the destructor runs inside clear and not inside the
    // finalizer.
    giveUp(object);
    EXPECT_EQ(object->getReferenceCount(), 1u);
    giveUp(object);
    EXPECT_TRUE(destroyed.empty());
    pool()->clear();
    EXPECT_EQ(destroyed, Names{"a"});
}

} // namespace
