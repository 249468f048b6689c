/*
 * Manages a malloc-allocated array of Ref pointers that holds one reference for each used slot.
 * Appending retains, and removal releases unless the caller asks to take the reference over.
 * Appending does not grow the array, so vlArrayEnsureExtraCapacity has to run first. Removals
 * update the array before they release anything, because a release may run code that comes back to
 * the same array.
 */
#include "base/vlCArray.h"

#include "base/VLRef.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velamo {

namespace {
constexpr std::ptrdiff_t kDefaultCapacity = 7;

size_t slotBytes(std::ptrdiff_t count) { return static_cast<size_t>(count) * sizeof(Ref*); }
} // namespace

_ccArray* vlArrayNew(std::ptrdiff_t capacity) {
    // Zero must not remain as the capacity: doubling it gives 0 again, and
    // vlArrayEnsureExtraCapacity would loop forever.
    if (capacity == 0) {
        capacity = kDefaultCapacity;
    }
    auto* arr = static_cast<_ccArray*>(std::malloc(sizeof(_ccArray)));
    auto* items = static_cast<Ref**>(std::calloc(static_cast<size_t>(capacity), sizeof(Ref*)));
    // The scheduler has no way to go on without its timer arrays, as with its hash table.
    if (arr == nullptr || items == nullptr) {
        std::exit(-1);
    }
    arr->num = 0;
    arr->capacity = capacity;
    arr->items = items;
    return arr;
}

void vlArrayFree(_ccArray*& arr) {
    if (arr == nullptr) {
        return;
    }
    vlArrayRemoveAllObjects(arr);
    std::free(arr->items);
    std::free(arr);
    arr = nullptr;
}

void vlArrayDoubleCapacity(_ccArray* arr) {
    const std::ptrdiff_t capacity = arr->capacity * 2;
    // realloc may move the slots, so an items pointer saved before growing is no longer valid.
    auto* newArr = static_cast<Ref**>(std::realloc(arr->items, slotBytes(capacity)));
    assert(newArr != 0 && "newArr != 0");
    if (newArr == nullptr) {
        std::exit(-1);
    }
    arr->capacity = capacity;
    arr->items = newArr;
}

void vlArrayEnsureExtraCapacity(_ccArray* arr, std::ptrdiff_t extra) {
    // A full array of 7 asked for one more doubles once to 14; a larger request may double several
    // times.
    while (arr->capacity < arr->num + extra) {
        vlArrayDoubleCapacity(arr);
    }
}

void vlArrayAppendObject(_ccArray* arr, Ref* object) {
    assert(object != nullptr && "object != nullptr");
    object->retain();
    arr->items[arr->num] = object;
    ++arr->num;
}

std::ptrdiff_t vlArrayGetIndexOfObject(_ccArray* arr, Ref* object) {
    for (std::ptrdiff_t i = 0; i < arr->num; ++i) {
        if (arr->items[i] == object) {
            return i;
        }
    }
    return -1;
}

bool vlArrayContainsObject(_ccArray* arr, Ref* object) {
    return vlArrayGetIndexOfObject(arr, object) != -1;
}

void vlArrayRemoveObjectAtIndex(_ccArray* arr, std::ptrdiff_t index, bool releaseObj) {
    assert(arr && arr->num > 0 && index >= 0 && index < arr->num &&
           "arr && arr->num > 0 && index>=0 && index < arr->num");
    // Out of the array before the release: a destructor it runs may use the array again.
    Ref* removed = arr->items[index];
    --arr->num;
    const std::ptrdiff_t remaining = arr->num - index;
    if (remaining > 0) {
        // Source and target overlap, hence memmove. Removing index 1 of 4 leaves num at 3 and
        // remaining at 2, so slots 2 and 3 move to 1 and 2.
        std::memmove(&arr->items[index], &arr->items[index + 1], slotBytes(remaining));
    }
    // With releaseObj false the array's reference passes to the caller, who must release it.
    if (releaseObj && removed != nullptr) {
        removed->release();
    }
}

void vlArrayRemoveAllObjects(_ccArray* arr) {
    // Emptied before any release, and never read again: a destructor may use or free the array.
    vlReleaseAllObjects(vlArrayTakeAllObjects(arr));
}

std::vector<Ref*> vlArrayTakeAllObjects(_ccArray* arr) {
    std::vector<Ref*> taken(arr->items, arr->items + arr->num);
    // Only the count is reset; the slots stay allocated for reuse.
    arr->num = 0;
    return taken;
}

void vlReleaseAllObjects(const std::vector<Ref*>& objects) {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        (*it)->release();
    }
}

} // namespace velamo
