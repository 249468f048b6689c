#pragma once

#include <utility>

namespace shim {

// Storage for a process-lifetime singleton whose destructor never runs. Destructors that run at
// exit (other singletons, views, SDK objects) may still reach it, whatever order the statics of
// the process are destroyed in; the memory it holds stays reachable until the process ends.
// Use as a function-local static: `static NeverDestroyed<T> instance; return instance.get();`.
template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) : _holder(std::forward<Args>(args)...) {}
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return _holder.value; }

private:
    // A union member is only destroyed by the union's own destructor, which does nothing.
    union Holder {
        template <typename... Args>
        explicit Holder(Args&&... args) : value(std::forward<Args>(args)...) {}
        ~Holder() {}
        T value;
    };
    Holder _holder;
};

} // namespace shim
