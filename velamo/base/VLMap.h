#pragma once

#include "base/VLRef.h"

#include <cassert>
#include <cstddef>
#include <type_traits>
#include <unordered_map>

namespace velamo {

// A hash map from keys to engine objects that owns one reference per stored value.
template <class K, class V>
class Map {
public:
    using iterator = typename std::unordered_map<K, V>::iterator;
    using const_iterator = typename std::unordered_map<K, V>::const_iterator;

    Map() = default;
    ~Map() {
        // Checked here rather than at class scope so members may name incomplete types.
        static_assert(std::is_pointer<V>::value &&
                          std::is_base_of<Ref, typename std::remove_pointer<V>::type>::value,
                      "velamo::Map holds pointers to Ref subclasses");
        clear();
    }

    // Copies would have to retain every value; nothing needs them.
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Retains before dropping the old value, so storing the same object again never frees it.
    void insert(const K& key, V object) {
        assert(object != nullptr && "object != nullptr");
        object->retain();
        erase(key);
        _data.emplace(key, object);
    }

    // Null when absent; no retain.
    V at(const K& key) const {
        auto it = _data.find(key);
        return it != _data.end() ? it->second : nullptr;
    }

    size_t erase(const K& key) {
        auto it = _data.find(key);
        if (it == _data.end()) {
            return 0;
        }
        // Removed before the release: the value's destructor may change this map.
        V object = it->second;
        _data.erase(it);
        object->release();
        return 1;
    }

    void clear() {
        std::unordered_map<K, V> removed;
        removed.swap(_data);
        for (auto& pair : removed) {
            pair.second->release();
        }
    }

    size_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }
    iterator begin() { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator begin() const { return _data.begin(); }
    const_iterator end() const { return _data.end(); }

private:
    std::unordered_map<K, V> _data;
};

} // namespace velamo
