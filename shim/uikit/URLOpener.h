#pragma once

#include <string>
#include <vector>

namespace shim {

// Asking the system to open a URL. Nothing is launched: every request is recorded for tests,
// and the answer is whether the text names a URL with a scheme that an application on the system
// is registered for (a link no application takes is refused, as on the device). Main thread only.
class URLOpener {
public:
    static URLOpener& shared();

    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return _opened; }
    // Tests: forgets the requests; every scheme is taken again.
    void reset() {
        _opened.clear();
        _takers = Takers::Every;
    }
    // Tests: true, every scheme is taken; false, none is (requests are still recorded).
    void setOpensURLs(bool opens) { _takers = opens ? Takers::Every : Takers::Nobody; }
    // The system's registered applications decide (the program's way).
    void useSystemHandlers() { _takers = Takers::System; }

private:
    enum class Takers { System, Every, Nobody };

    std::vector<std::string> _opened;
    Takers _takers = Takers::System;
};

} // namespace shim
