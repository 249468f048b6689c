#pragma once

#include <string>
#include <vector>

namespace shim {

// Asking the system to open a URL. Nothing is launched: every request is recorded for tests,
// and the answer is whether the text names a URL with a scheme. Main thread only.
class URLOpener {
public:
    static URLOpener& shared();

    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return _opened; }
    void reset() {
        _opened.clear();
        _opensURLs = true;
    }
    // False: no application takes the URLs (requests are still recorded, and answered false).
    void setOpensURLs(bool opens) { _opensURLs = opens; }

private:
    std::vector<std::string> _opened;
    bool _opensURLs = true;
};

} // namespace shim
