#pragma once

#include <cstddef>
#include <vector>

namespace velamo {

class Ref;

// A growable array of engine objects holding one reference per used slot; allocated and freed
// only by the vlArray functions below.
struct _ccArray {
    std::ptrdiff_t num;
    std::ptrdiff_t capacity;
    Ref** items;
};

// A capacity of 0 gives 7 slots.
_ccArray* vlArrayNew(std::ptrdiff_t capacity);
// Releases what it still holds (last first), frees it and sets the pointer to null.
void vlArrayFree(_ccArray*& arr);
void vlArrayDoubleCapacity(_ccArray* arr);
void vlArrayEnsureExtraCapacity(_ccArray* arr, std::ptrdiff_t extra);
// Retains the object; the caller must have made room.
void vlArrayAppendObject(_ccArray* arr, Ref* object);
// -1 when absent.
std::ptrdiff_t vlArrayGetIndexOfObject(_ccArray* arr, Ref* object);
bool vlArrayContainsObject(_ccArray* arr, Ref* object);
// Later slots move down and keep their order.
void vlArrayRemoveObjectAtIndex(_ccArray* arr, std::ptrdiff_t index, bool releaseObj = true);
// Releases from the last slot to the first.
void vlArrayRemoveAllObjects(_ccArray* arr);

// Empties the array without releasing; the caller owns one reference to each returned object.
std::vector<Ref*> vlArrayTakeAllObjects(_ccArray* arr);

// Releases from last to first, after the objects have left every container that held them.
void vlReleaseAllObjects(const std::vector<Ref*>& objects);

} // namespace velamo
