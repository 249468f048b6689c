#pragma once

#include "base/VLRef.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velamo_test {

// An engine object that records its destruction by name and can run a hook from its destructor.
class TrackedRef : public velamo::Ref {
public:
    TrackedRef(std::vector<std::string>* destroyed, std::string name,
               std::function<void()> onDestroy = {})
        : _destroyed(destroyed), _name(std::move(name)), _onDestroy(std::move(onDestroy)) {}

    ~TrackedRef() override {
        _destroyed->push_back(_name);
        if (_onDestroy) {
            _onDestroy();
        }
    }

private:
    std::vector<std::string>* _destroyed;
    std::string _name;
    std::function<void()> _onDestroy;
};

} // namespace velamo_test
