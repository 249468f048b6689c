#pragma once

#include <atomic>
#include <memory>

namespace shim {

template <class T>
class WeakPtrFactory;

// A pointer that reads as null once its owner is gone. Check and use it on the thread that
// destroys the owner (the main thread for most owners): elsewhere a non-null answer can be
// stale by the time it is used, so other threads only carry it back to that thread.
template <class T>
class WeakPtr {
public:
    WeakPtr() = default;

    T* get() const { return _flag && _flag->load(std::memory_order_acquire) ? _object : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    friend class WeakPtrFactory<T>;
    WeakPtr(std::shared_ptr<const std::atomic<bool>> flag, T* object) : _flag(std::move(flag)), _object(object) {}

    std::shared_ptr<const std::atomic<bool>> _flag;
    T* _object = nullptr;
};

// Hands out weak pointers to its owner and invalidates them all when destroyed, so it is
// declared as the owner's last member: pointers go null before any other member is torn down.
// For objects with one owner (a member, a static, a reference-counted object); an object owned through
// `std::shared_ptr` hands out `std::weak_ptr` instead (`weak_from_this`), which also holds it
// alive while a callback runs.
template <class T>
class WeakPtrFactory {
public:
    explicit WeakPtrFactory(T* owner) : _owner(owner) {}
    ~WeakPtrFactory() { invalidateWeakPtrs(); }

    WeakPtrFactory(const WeakPtrFactory&) = delete;
    WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

    WeakPtr<T> getWeakPtr() {
        if (!_flag) {
            _flag = std::make_shared<std::atomic<bool>>(true);
        }
        return WeakPtr<T>(_flag, _owner);
    }
    // Pointers handed out so far read as null; later ones are valid again.
    void invalidateWeakPtrs() {
        if (_flag) {
            _flag->store(false, std::memory_order_release);
            _flag.reset();
        }
    }
    bool hasWeakPtrs() const { return _flag && _flag.use_count() > 1; }

private:
    T* const _owner;
    std::shared_ptr<std::atomic<bool>> _flag;
};

} // namespace shim
