#pragma once

#include <string>

namespace shim {

// The general pasteboard, held in memory for the life of the process. Main thread only.
class Pasteboard {
public:
    static Pasteboard& general();

    const std::string& string() const { return _string; }
    void setString(const std::string& text) { _string = text; }

private:
    std::string _string;
};

} // namespace shim
