/*
 * Owns a libplist tree and guards the ways in and out of it. Input passes a scan before the
 * library parses it; strings and keys are checked for characters XML can hold; and output goes
 * through a replacing file. A child that cannot be stored does not stop the building of a tree: it
 * marks the parent as unwritable, the mark spreads upward as trees are attached, and writeToFile
 * then refuses.
 */
#include "shim/foundation/PropertyList.h"

#include "shim/foundation/PropertyListScan.h"
#include "shim/foundation/ReplacingFile.h"

#include <plist/plist.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace shim {

namespace {

// The XML buffer is allocated by libplist and has to go back through the library's own free
// function.
struct XmlDeleter {
    void operator()(char* xml) const { plist_to_xml_free(xml); }
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Characters an XML 1.0 document can hold: a list holding any other would be written raw, and no
// XML reader would take the file back (the zero character would even cut the text short).
bool isXmlCharacter(uint32_t cp) {
    // Tab, line feed and carriage return are the only control characters below 0x20 that XML 1.0
    // admits.
    if (cp < 0x20) {
        return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    }
    return cp != 0xFFFE && cp != 0xFFFF;
}

// Text from a Value may hold any bytes; only valid UTF-8 of XML characters becomes a
// property-list string or key.
bool isStorableText(const std::string& s) {
    // Decodes one sequence per round. For C3 A9 the lead byte gives extra = 1 and cp = 3, and the
    // next byte makes it (3 << 6) | 0x29 = 0xE9.
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            if (!isXmlCharacter(c)) {
                return false;
            }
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
        // The last continuation byte sits at i + extra and must lie inside the text; a lone C3 at
        // the end fails here.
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
        // Refuses a code point spelled with more bytes than it needs: C0 AF decodes to 0x2F, which
        // fits in one byte.
        const bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
                              (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || !isXmlCharacter(cp)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

// The source is left empty and writable, as if newly constructed, so its destructor frees nothing.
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
    return isStorableText(utf8) ? PropertyList(plist_new_string(utf8.c_str())) : PropertyList();
}

PropertyList PropertyList::boolean(bool value) { return PropertyList(plist_new_bool(value ? 1 : 0)); }

PropertyList PropertyList::integer(int64_t value) {
    return PropertyList(plist_new_uint(uint64_t(value)));
}

PropertyList PropertyList::unsignedInteger(uint64_t value) {
    return PropertyList(plist_new_uint(value));
}

PropertyList PropertyList::real(double value) { return PropertyList(plist_new_real(value)); }

PropertyList PropertyList::fromData(const void* bytes, uint32_t size, std::string* refusal) {
    if (bytes == nullptr || size == 0) {
        return PropertyList();
    }
    // The scan has to come before plist_from_memory, which would otherwise meet the nesting that
    // the scan exists to refuse.
    const std::string refused = PropertyListScan::refusal(static_cast<const uint8_t*>(bytes), size);
    if (!refused.empty()) {
        if (refusal != nullptr) {
            *refusal = refused;
        }
        return PropertyList();
    }
    // Stays null when the library cannot parse the bytes, which makes the result an empty list;
    // refusal is not set in that case.
    plist_t root = nullptr;
    plist_from_memory(static_cast<const char*>(bytes), size, &root);
    return PropertyList(root);
}

PropertyList PropertyList::fromFile(const std::string& path, std::string* refusal) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    struct stat st {};
    // The checks use the open descriptor, so they describe the very file that is read even if the
    // path is replaced meanwhile. The upper limit exists because fromData takes a 32-bit size.
    if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size <= 0 || uint64_t(st.st_size) > UINT32_MAX) {
        return PropertyList();
    }
    std::vector<char> bytes(size_t(st.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return PropertyList();
    }
    return fromData(bytes.data(), uint32_t(bytes.size()), refusal);
}

// Returns whether there is a node to attach, and passes the child's unwritable mark on. The mark
// is copied at this moment only, so a child must be complete before it is attached. Appending an
// empty list to an array and then setting that array in a dictionary leaves both unwritable.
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
    if (!isStorableText(key)) {
        _writable = false;
        return;
    }
    if (adopt(child)) {
        // The tree owns the node from here on; clearing the child's pointer keeps its destructor
        // from freeing the node a second time.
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

bool PropertyList::writeToFile(const std::string& path, std::string* error) const {
    const auto failed = [error](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    if (_node == nullptr || !_writable) {
        return failed("it holds a value, key or character a property list cannot store");
    }
    char* rawXml = nullptr;
    uint32_t length = 0;
    plist_to_xml(_node, &rawXml, &length);
    std::unique_ptr<char, XmlDeleter> xml(rawXml);
    if (!xml) {
        return failed("it cannot be written as XML");
    }
    // XML readers turn a raw carriage return into a line feed: it is written as a character
    // reference. Outside keys and strings the library writes none.
    std::string text;
    // Only a starting size: each carriage return adds four more characters.
    text.reserve(length);
    for (const char* c = xml.get(); c != xml.get() + length; ++c) {
        if (*c == '\r') {
            text.append("&#13;");
        } else {
            text.push_back(*c);
        }
    }
    ReplacingFile out(path);
    if (out.file() == nullptr) {
        return failed(out.error());
    }
    // The commit runs only after every byte was accepted, so a short write never replaces the old
    // file.
    if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size() || !out.commit()) {
        return failed(out.error().empty() ? "cannot write the file" : out.error());
    }
    return true;
}

} // namespace shim
