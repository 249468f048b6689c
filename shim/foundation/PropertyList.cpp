#include "shim/foundation/PropertyList.h"

#include <plist/plist.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace shim {

namespace {

struct XmlDeleter {
    void operator()(char* xml) const { plist_to_xml_free(xml); }
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Owns a descriptor and, until committed, the temporary file it was opened on.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : _path(target + ".XXXXXX") {
        _fd = mkstemp(&_path[0]);
        _created = _fd >= 0;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (_fd >= 0) {
            close(_fd);
        }
        if (_created && !_committed) {
            unlink(_path.c_str());
        }
    }
    bool isOpen() const { return _fd >= 0; }
    bool writeAll(const char* bytes, size_t size) {
        while (size > 0) {
            const ssize_t n = write(_fd, bytes, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            bytes += n;
            size -= size_t(n);
        }
        return true;
    }
    // Makes the file durable, closes it and moves it over target.
    bool commit(const std::string& target) {
        const bool synced = fchmod(_fd, 0644) == 0 && fsync(_fd) == 0;
        const bool closed = close(_fd) == 0;
        _fd = -1;
        if (!synced || !closed || rename(_path.c_str(), target.c_str()) != 0) {
            return false;
        }
        _committed = true;
        return true;
    }

private:
    std::string _path;
    int _fd = -1;
    bool _created = false;
    bool _committed = false;
};

// Text from a Value may hold any bytes; only valid UTF-8 becomes a property-list string.
bool isValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        const bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
                              (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

uint64_t readBigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The library (2.2) aborts the process when it reads a dictionary key holding a zero character,
// which only the binary form can express: such lists, where any string object holds one, are
// refused. False only for a zero character found; damage of other kinds is left to the library.
bool binaryStringsAreFreeOfZeroCharacters(const uint8_t* data, size_t size) {
    constexpr size_t kTrailerSize = 32;
    if (size < 8 + kTrailerSize) {
        return true;
    }
    const uint8_t* trailer = data + size - kTrailerSize;
    const size_t offsetSize = trailer[6];
    const uint64_t objects = readBigEndian(trailer + 8, 8);
    const uint64_t table = readBigEndian(trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || table >= size || objects > (size - table) / offsetSize) {
        return true;
    }
    for (uint64_t i = 0; i < objects; ++i) {
        const uint64_t at = readBigEndian(data + table + i * offsetSize, offsetSize);
        if (at >= size) {
            continue;
        }
        const uint8_t kind = data[at] >> 4;
        if (kind != 0x5 && kind != 0x6 && kind != 0x7) {
            continue;
        }
        uint64_t length = data[at] & 0x0F;
        uint64_t start = at + 1;
        if (length == 0x0F) {
            if (start >= size || (data[start] >> 4) != 0x1) {
                continue;
            }
            const size_t intSize = size_t(1) << (data[start] & 0x0F);
            if (intSize > 8 || start + 1 + intSize > size) {
                continue;
            }
            length = readBigEndian(data + start + 1, intSize);
            start += 1 + intSize;
        }
        const size_t unit = kind == 0x6 ? 2 : 1;
        const uint64_t available = (size - std::min<uint64_t>(start, size)) / unit;
        const uint64_t count = std::min(length, available);
        for (uint64_t c = 0; c < count; ++c) {
            const uint8_t* ch = data + start + c * unit;
            if (ch[0] == 0 && (unit == 1 || ch[1] == 0)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

PropertyList::PropertyList(PropertyList&& other) noexcept
    : _node(std::exchange(other._node, nullptr)), _writable(std::exchange(other._writable, true)) {}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
    if (this != &other) {
        if (_node != nullptr) {
            plist_free(_node);
        }
        _node = std::exchange(other._node, nullptr);
        _writable = std::exchange(other._writable, true);
    }
    return *this;
}

PropertyList::~PropertyList() {
    if (_node != nullptr) {
        plist_free(_node);
    }
}

PropertyList PropertyList::dictionary() { return PropertyList(plist_new_dict()); }

PropertyList PropertyList::array() { return PropertyList(plist_new_array()); }

PropertyList PropertyList::string(const std::string& utf8) {
    return isValidUtf8(utf8) ? PropertyList(plist_new_string(utf8.c_str())) : PropertyList();
}

PropertyList PropertyList::boolean(bool value) { return PropertyList(plist_new_bool(value ? 1 : 0)); }

PropertyList PropertyList::integer(int64_t value) {
    return PropertyList(plist_new_uint(uint64_t(value)));
}

PropertyList PropertyList::unsignedInteger(uint64_t value) {
    return PropertyList(plist_new_uint(value));
}

PropertyList PropertyList::real(double value) { return PropertyList(plist_new_real(value)); }

PropertyList PropertyList::fromData(const void* bytes, uint32_t size) {
    if (bytes == nullptr || size == 0) {
        return PropertyList();
    }
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (plist_is_binary(static_cast<const char*>(bytes), size) &&
        !binaryStringsAreFreeOfZeroCharacters(data, size)) {
        return PropertyList();
    }
    plist_t root = nullptr;
    plist_from_memory(static_cast<const char*>(bytes), size, &root);
    return PropertyList(root);
}

PropertyList PropertyList::fromFile(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat st {};
    if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size <= 0 || uint64_t(st.st_size) > UINT32_MAX) {
        return PropertyList();
    }
    std::vector<char> bytes(size_t(st.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return PropertyList();
    }
    return fromData(bytes.data(), uint32_t(bytes.size()));
}

bool PropertyList::adopt(PropertyList& child) {
    if (child._node == nullptr || !child._writable) {
        _writable = false;
    }
    return child._node != nullptr;
}

void PropertyList::setValue(const std::string& key, PropertyList child) {
    if (_node == nullptr || plist_get_node_type(_node) != PLIST_DICT) {
        return;
    }
    if (!isValidUtf8(key)) {
        _writable = false;
        return;
    }
    if (adopt(child)) {
        plist_dict_set_item(_node, key.c_str(), std::exchange(child._node, nullptr));
    }
}

void PropertyList::append(PropertyList child) {
    if (_node == nullptr || plist_get_node_type(_node) != PLIST_ARRAY) {
        return;
    }
    if (adopt(child)) {
        plist_array_append_item(_node, std::exchange(child._node, nullptr));
    }
}

bool PropertyList::writeToFile(const std::string& path) const {
    if (_node == nullptr || !_writable || path.empty()) {
        return false;
    }
    char* rawXml = nullptr;
    uint32_t length = 0;
    plist_to_xml(_node, &rawXml, &length);
    std::unique_ptr<char, XmlDeleter> xml(rawXml);
    if (!xml) {
        return false;
    }
    TemporaryFile temp(path);
    return temp.isOpen() && temp.writeAll(xml.get(), length) && temp.commit(path);
}

} // namespace shim
