/*
 * Decides from the raw bytes, without building a tree, whether a property list may go on to the
 * parser. Bytes that begin with the binary mark are read through BinaryObjects, which finds each
 * object by way of the trailer and the offset table. Strings listed in that table are checked for
 * zero characters first, then the containers reachable from the top object are measured for depth
 * and cycles. Other bytes are scanned as XML text with a counter of open elements. Both paths
 * return an empty string to let the bytes pass, as does a binary list whose trailer does not hold
 * together.
 */
#include "shim/foundation/PropertyListScan.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace shim {

namespace {

std::string tooDeep() {
    return "nested deeper than " + std::to_string(PropertyListScan::kMaxDepth) + " levels";
}

// The caller has to check that `n` bytes are there. With n up to 8 nothing is shifted out; the
// bytes 01 02 give 258.
uint64_t readBigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The objects of a binary list ("bplist00") as its trailer and offset table describe them.
class BinaryObjects {
public:
    // The upper four bits of an object's marker byte. Values not listed are neither text nor
    // containers to this pass.
    enum Kind : uint8_t { Ascii = 0x5, Utf16 = 0x6, Utf8 = 0x7, Array = 0xA, Set = 0xC, Dictionary = 0xD };

    // `count` is in characters for text (two-byte units for Utf16) and in entries for containers.
    // It is the length the file claims, so readers clamp it to the bytes present.
    struct Object {
        uint8_t kind = 0;
        uint64_t count = 0;
        uint64_t start = 0;
    };

    BinaryObjects(const uint8_t* data, size_t size) : _data(data), _size(size) {
        constexpr size_t kTrailerSize = 32;
        if (size < 8 + kTrailerSize) {
            return;
        }
        const uint8_t* trailer = data + size - kTrailerSize;
        _offsetSize = trailer[6];
        _refSize = trailer[7];
        _count = readBigEndian(trailer + 8, 8);
        _top = readBigEndian(trailer + 16, 8);
        _table = readBigEndian(trailer + 24, 8);
        // Dividing the space after the table start, instead of multiplying the count, cannot
        // overflow. It also puts every table entry inside the data, which at() relies on, and
        // keeps _refSize from being a zero divisor. The other methods need valid() to be true.
        _valid = _offsetSize >= 1 && _offsetSize <= 8 && _refSize >= 1 && _refSize <= 8 && _table < size &&
                 _count <= (size - _table) / _offsetSize;
    }

    bool valid() const { return _valid; }
    uint64_t count() const { return _count; }
    uint64_t top() const { return _top; }

    // The kind, length and first content byte of object `index`; kind 0 when it cannot be read.
    Object at(uint64_t index) const {
        Object object;
        if (index >= _count) {
            return object;
        }
        const uint64_t offset = readBigEndian(_data + _table + index * _offsetSize, _offsetSize);
        if (offset >= _size) {
            return object;
        }
        uint64_t count = _data[offset] & 0x0F;
        uint64_t start = offset + 1;
        // A low half of 0x0F means the length did not fit and follows as an integer object, whose
        // own low half is the power of two of its byte size. For DF 10 14 the kind is 0xD, intSize
        // is 1, count is 20 and the content starts three bytes after the marker.
        if (count == 0x0F) {
            if (start >= _size || (_data[start] >> 4) != 0x1) {
                return object;
            }
            const size_t intSize = size_t(1) << (_data[start] & 0x0F);
            if (intSize > 8 || start + 1 + intSize > _size) {
                return object;
            }
            count = readBigEndian(_data + start + 1, intSize);
            start += 1 + intSize;
        }
        object.kind = _data[offset] >> 4;
        object.count = count;
        object.start = start;
        return object;
    }

    // The references a container holds (a dictionary's values, not its keys), as many as its bytes have.
    uint64_t referenceCount(const Object& object) const {
        // A dictionary stores all its key references before its values. With count 3, one-byte
        // references and 5 bytes left, available is 5 and skip is 3, so 2 values can be read. The
        // clamp also bounds the walk when a file claims a huge count.
        const uint64_t skip = object.kind == Dictionary ? object.count : 0;
        const uint64_t available = (_size - std::min<uint64_t>(object.start, _size)) / _refSize;
        return available <= skip ? 0 : std::min(object.count, available - skip);
    }

    // Does no bounds check: `i` must be below referenceCount() of the same object.
    uint64_t reference(const Object& object, uint64_t i) const {
        const uint64_t skip = object.kind == Dictionary ? object.count : 0;
        return readBigEndian(_data + object.start + (skip + i) * _refSize, _refSize);
    }

    // False for a string holding a zero character.
    bool stringIsFreeOfZeroCharacters(const Object& object) const {
        const size_t unit = object.kind == Utf16 ? 2 : 1;
        const uint64_t available = (_size - std::min<uint64_t>(object.start, _size)) / unit;
        const uint64_t count = std::min(object.count, available);
        for (uint64_t c = 0; c < count; ++c) {
            const uint8_t* ch = _data + object.start + c * unit;
            // In a two-byte unit both bytes must be zero, since 00 41 is an ordinary letter.
            if (ch[0] == 0 && (unit == 1 || ch[1] == 0)) {
                return false;
            }
        }
        return true;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _offsetSize = 0;
    size_t _refSize = 0;
    uint64_t _count = 0;
    uint64_t _top = 0;
    uint64_t _table = 0;
    bool _valid = false;
};

bool isContainer(uint8_t kind) {
    return kind == BinaryObjects::Array || kind == BinaryObjects::Set || kind == BinaryObjects::Dictionary;
}

// The deepest nesting below the top object, walked with an explicit stack; every object is walked
// once (shared objects keep their depth). Empty, or why the list is refused.
std::string binaryDepthRefusal(const BinaryObjects& objects) {
    // Open marks a container that is on the stack now, Done one whose depth is final.
    enum : uint8_t { Unseen, Open, Done };
    std::vector<uint8_t> state(size_t(objects.count()), Unseen);
    std::vector<int> depth(size_t(objects.count()), 0);
    struct Frame {
        uint64_t index;
        BinaryObjects::Object object;
        uint64_t next;
        int deepest;
    };
    std::vector<Frame> stack;
    const auto open = [&](uint64_t index) {
        const BinaryObjects::Object object = objects.at(index);
        state[size_t(index)] = Open;
        stack.push_back({index, object, 0, 0});
    };
    if (objects.top() >= objects.count() || !isContainer(objects.at(objects.top()).kind)) {
        return std::string();
    }
    open(objects.top());
    while (!stack.empty()) {
        // This reference dies when the stack grows or shrinks, so nothing below may use it after
        // open() or pop_back().
        Frame& frame = stack.back();
        if (frame.next == objects.referenceCount(frame.object)) {
            // A container without container children has depth 1; one whose children have depths 1
            // and 3 has depth 4.
            const int finished = frame.deepest + 1;
            depth[size_t(frame.index)] = finished;
            state[size_t(frame.index)] = Done;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().deepest = std::max(stack.back().deepest, finished);
            }
            continue;
        }
        const uint64_t child = objects.reference(frame.object, frame.next++);
        if (child >= objects.count() || !isContainer(objects.at(child).kind)) {
            continue;
        }
        // An Open child is the current container or one of its ancestors, so following it would
        // never end.
        if (state[size_t(child)] == Open) {
            return "a container that holds itself";
        }
        if (state[size_t(child)] == Done) {
            // The stack size is the level of the current container, and the shared child adds its
            // whole known depth below it. At level 500 a child of depth 12 just fits, while 13
            // makes 513 and is refused. Reusing the depth avoids walking a shared subtree again
            // for each reference to it.
            if (stack.size() + size_t(depth[size_t(child)]) > size_t(PropertyListScan::kMaxDepth)) {
                return tooDeep();
            }
            frame.deepest = std::max(frame.deepest, depth[size_t(child)]);
            continue;
        }
        // The child would sit one level below the current stack, so a full stack leaves no room
        // for it.
        if (stack.size() >= size_t(PropertyListScan::kMaxDepth)) {
            return tooDeep();
        }
        open(child);
    }
    return std::string();
}

// Needs at <= end, or the subtraction would wrap. The length test comes first so that memcmp stays
// within the data.
bool startsWith(const uint8_t* at, const uint8_t* end, const char* text) {
    const size_t length = std::strlen(text);
    return size_t(end - at) >= length && std::memcmp(at, text, length) == 0;
}

// An element name at `at`, whole: "dict" but not "dictionary".
bool isName(const uint8_t* at, const uint8_t* end, const char* name) {
    const size_t length = std::strlen(name);
    if (!startsWith(at, end, name) || at + length == end) {
        return false;
    }
    const uint8_t next = at[length];
    return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

// The first byte after `close` from `at`, or `end`.
const uint8_t* after(const uint8_t* at, const uint8_t* end, const char* close) {
    const size_t length = std::strlen(close);
    const uint8_t* found = std::search(at, end, close, close + length);
    return found == end ? end : found + length;
}

} // namespace

std::string PropertyListScan::refusal(const uint8_t* data, size_t size) {
    if (data == nullptr) {
        return std::string();
    }
    if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0) {
        return binaryRefusal(data, size);
    }
    return xmlRefusal(data, size);
}

// The string check covers objects in the table even if nothing refers to them; the depth walk sees
// only what the top object reaches.
std::string PropertyListScan::binaryRefusal(const uint8_t* data, size_t size) {
    const BinaryObjects objects(data, size);
    if (!objects.valid()) {
        return std::string();
    }
    for (uint64_t i = 0; i < objects.count(); ++i) {
        const BinaryObjects::Object object = objects.at(i);
        const bool text = object.kind == BinaryObjects::Ascii || object.kind == BinaryObjects::Utf16 ||
                          object.kind == BinaryObjects::Utf8;
        if (text && !objects.stringIsFreeOfZeroCharacters(object)) {
            return "a key or string holding a zero character";
        }
    }
    return binaryDepthRefusal(objects);
}

// Counts open dict and array elements; comments, CDATA sections, processing instructions and the
// document type are skipped, so only real elements count.
std::string PropertyListScan::xmlRefusal(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    int depth = 0;
    for (const uint8_t* at = std::find(data, end, '<'); at != end; at = std::find(at, end, '<')) {
        if (startsWith(at, end, "<!--")) {
            at = after(at, end, "-->");
        } else if (startsWith(at, end, "<![CDATA[")) {
            at = after(at, end, "]]>");
        } else if (startsWith(at, end, "<?")) {
            at = after(at, end, "?>");
        } else if (startsWith(at, end, "<!")) {
            at = after(at, end, ">");
        } else {
            const bool closing = startsWith(at, end, "</");
            const uint8_t* name = at + (closing ? 2 : 1);
            const bool nests = isName(name, end, "dict") || isName(name, end, "array");
            const uint8_t* tagEnd = std::find(name, end, '>');
            // "<dict/>" opens and closes at once, so it leaves the depth alone. Looking one byte
            // back is within the data because tagEnd is never before `name`, which follows the
            // '<'.
            const bool empty = tagEnd != end && tagEnd[-1] == '/';
            if (nests && closing) {
                --depth;
            } else if (nests && !empty && ++depth > kMaxDepth) {
                return tooDeep();
            }
            at = tagEnd;
        }
    }
    return std::string();
}

} // namespace shim
