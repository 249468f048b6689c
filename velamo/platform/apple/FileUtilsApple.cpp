/*
 * Finds, creates and removes files on an Apple platform, and reads and writes property lists as
 * Value trees. Reading parses bytes into a shim::PropertyList and walks its nodes recursively into
 * a ValueMap or ValueVector; writing builds a new PropertyList from the Values and passes it to
 * writePlist. Path lookups split two ways: a leading "/" goes to the file manager, a relative name
 * to the bundle held by IMPL. The conversion helpers keep no state between calls. Failures show as
 * false, an empty string or an empty container, often with a log line.
 */
#include "platform/apple/FileUtilsApple.h"

#include "base/VLLog.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/DocumentsDirectory.h"
#include "shim/foundation/FileManager.h"
#include "shim/foundation/PropertyList.h"

#include <ftw.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace velamo {

// Holds the bundle in which relative names are looked up.
class FileUtilsApple::IMPL {
public:
    IMPL() : _bundle(shim::Bundle::mainBundle()) {}
    const shim::Bundle& getBundle() const { return _bundle; }

private:
    shim::Bundle _bundle;
};

namespace {

const shim::FileManager& s_fileManager = shim::FileManager::defaultManager();

// Upper bound on the directories nftw keeps open at once; in a deeper tree it closes and reopens
// them, which is slower but still completes.
constexpr int kMaxOpenDescriptors = 64;

using Kind = shim::PropertyListNode::Kind;

// Declared ahead because the conversion is mutually recursive: a dictionary node calls this for
// its entries, and this calls convertNSObjectToCCValue for the entry's value. The writing
// direction below has the same loop.
void addNSObjectToCCMap(const std::string& key, shim::PropertyListNode object, ValueMap& dict,
                        const std::string& parentPath);
void addCCValueToNSDictionary(const std::string& key, const Value& value,
                              shim::PropertyList& dict);

// Data and dates have no Value form and read as none, so a write of the map leaves them out;
// the line names where the element was, so a read-modify-write never loses it unnoticed.
void logDroppedElement(Kind kind, const std::string& path) {
    log("FileUtils: plist %s at \"%s\" has no Value form and reads as nothing",
        kind == Kind::Data ? "data" : "date", path.c_str());
}

// path: where the object sits, as keys joined by "/" with array indices in brackets.
Value convertNSObjectToCCValue(shim::PropertyListNode object, const std::string& path) {
    // Containers recurse, so nesting in the list costs call stack. A kind not listed here gives
    // none without a log line, whereas data and dates are logged first.
    switch (object.kind()) {
    case Kind::String: {
        Value v;
        v = object.stringValue();
        return v;
    }
    case Kind::Boolean:
        return Value(object.boolValue());
    case Kind::Real:
        return Value(object.realValue());
    case Kind::Integer: {
        const int64_t n = object.integerValue();
        // Beyond 32 bits the number is kept as a double (exact to 2^53) instead of being cut.
        if (n < INT_MIN || n > INT_MAX) {
            // 3000000000 is above INT_MAX (2147483647) and becomes the double 3000000000.0, while
            // 42 stays an int, so callers must expect either type for an integer element.
            return Value(static_cast<double>(n));
        }
        return Value(static_cast<int>(n));
    }
    case Kind::Dictionary: {
        ValueMap dict;
        object.forEachEntry([&dict, &path](const std::string& key, shim::PropertyListNode value) {
            addNSObjectToCCMap(key, value, dict, path);
        });
        return Value(dict);
    }
    case Kind::Array: {
        ValueVector array;
        object.forEachElement([&array, &path](shim::PropertyListNode element) {
            // The size before the push is this element's index. That holds because dropped
            // elements are pushed too: a date at index 1 leaves a none there, and the next element
            // still gets "[2]".
            const std::string at = path + "[" + std::to_string(array.size()) + "]";
            array.push_back(convertNSObjectToCCValue(element, at));
        });
        return Value(array);
    }
    case Kind::Data:
    case Kind::Date:
        logDroppedElement(object.kind(), path);
        return Value::Null;
    default:
        return Value::Null;
    }
}

void addNSObjectToCCMap(const std::string& key, shim::PropertyListNode object, ValueMap& dict,
                        const std::string& parentPath) {
    // A root entry takes its key alone, so paths do not start with "/". Below that, key "b" in the
    // dictionary at "a[1]" is reported as "a[1]/b".
    dict[key] = convertNSObjectToCCValue(object, parentPath.empty() ? key : parentPath + "/" + key);
}

// Appends one element of a root array. It has no enclosing key, so its path is the bare index, and
// a key "b" below the first element reads "[0]/b".
void addNSObjectToCCVector(shim::PropertyListNode object, ValueVector& array) {
    array.push_back(convertNSObjectToCCValue(object, "[" + std::to_string(array.size()) + "]"));
}

// Types do not all survive a round trip. Bytes and unsigned numbers are stored as integers, so a
// byte reads back as an int, and the unsigned 4000000000 reads back as a double because it is
// above INT_MAX.
shim::PropertyList convertCCValueToNSObject(const Value& value) {
    switch (value.getType()) {
    case Value::Type::BYTE:
        return shim::PropertyList::integer(value.asByte());
    case Value::Type::INTEGER:
        return shim::PropertyList::integer(value.asInt());
    case Value::Type::UNSIGNED:
        return shim::PropertyList::unsignedInteger(value.asUnsignedInt());
    case Value::Type::FLOAT:
        return shim::PropertyList::real(value.asFloat());
    case Value::Type::DOUBLE:
        return shim::PropertyList::real(value.asDouble());
    case Value::Type::BOOLEAN:
        return shim::PropertyList::boolean(value.asBool());
    case Value::Type::STRING:
        return shim::PropertyList::string(value.asString());
    case Value::Type::VECTOR: {
        shim::PropertyList array = shim::PropertyList::array();
        for (const auto& element : value.asValueVector()) {
            // A child without a property-list form is appended as an empty PropertyList, not
            // skipped here, which leaves it to the write to fail.
            array.append(convertCCValueToNSObject(element));
        }
        return array;
    }
    case Value::Type::MAP: {
        shim::PropertyList dict = shim::PropertyList::dictionary();
        for (const auto& entry : value.asValueMap()) {
            addCCValueToNSDictionary(entry.first, entry.second, dict);
        }
        return dict;
    }
    default:
        // None and integer-keyed maps have no property-list form: the write will fail.
        return shim::PropertyList();
    }
}

void addCCValueToNSDictionary(const std::string& key, const Value& value,
                              shim::PropertyList& dict) {
    dict.setValue(key, convertCCValueToNSObject(value));
}

void addCCValueToNSArray(const Value& value, shim::PropertyList& array) {
    array.append(convertCCValueToNSObject(value));
}

// One line for a list refused before parsing; it then reads as empty.
void logRefusal(const std::string& refusal) {
    if (!refusal.empty()) {
        log("FileUtils: plist refused: %s", refusal.c_str());
    }
}

// A write that cannot keep every value fails whole, with one line, and leaves the file as it was.
bool writePlist(const shim::PropertyList& plist, const std::string& fullPath) {
    std::string error;
    if (!plist.writeToFile(fullPath, &error)) {
        log("FileUtils: cannot write plist \"%s\": %s", fullPath.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Called by nftw for each entry of the tree. A non-zero result stops the walk and becomes nftw's
// own result, so the first entry that cannot be removed ends removeDirectory, with the entries
// visited before it already gone.
int unlink_cb(const char* fpath, const struct stat*, int, struct FTW*) {
    const int rv = remove(fpath);
    if (rv != 0) {
        log("Fail to remove: %s ", fpath);
    }
    return rv;
}

// Splits a relative path at its last "/": ("a/b/", "c") for "a/b/c".
void splitAtLastSlash(const std::string& path, std::string* directory, std::string* file) {
    // The directory part keeps its slash, so the two parts join again as they are. A bare name
    // gives an empty directory, and "a/" gives an empty file.
    const size_t slash = path.find_last_of('/');
    *directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    *file = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops each ".." component together with the one before it, unless the ".." comes first.
std::string foldParentComponents(const std::string& directory) {
    // "a/b/../c/" splits into a, b, .., c; at i = 2 the pair b, .. is erased, and the result is
    // "a/c", without the trailing slash. Doubled slashes vanish the same way, as empty pieces are
    // not stored.
    std::vector<std::string> components;
    size_t start = 0;
    while (start < directory.size()) {
        size_t end = directory.find('/', start);
        if (end == std::string::npos) {
            end = directory.size();
        }
        if (end > start) {
            components.push_back(directory.substr(start, end - start));
        }
        start = end + 1;
    }
    for (size_t i = 1; i < components.size();) {
        // A ".." in first place has nothing before it to cancel, and from then on the rest is left
        // as it is. In "a/../../b" the first pair goes, the second ".." moves to the front, and
        // the result is "../b".
        if (components[i] == ".." && components[0] != "..") {
            components.erase(components.begin() + long(i) - 1, components.begin() + long(i) + 1);
            // Go to the slot that now holds the component after the erased pair, since it may be
            // ".." as well: in a, b, .., .. the second ".." then removes a. The index never drops
            // below 1 because the erase reaches back to i - 1.
            i = i > 1 ? i - 1 : 1;
        } else {
            ++i;
        }
    }
    std::string rebuilt;
    for (const auto& component : components) {
        rebuilt += rebuilt.empty() ? component : "/" + component;
    }
    return rebuilt;
}

} // namespace

FileUtilsApple::FileUtilsApple() : pimpl_(std::make_unique<IMPL>()) {}

FileUtilsApple::~FileUtilsApple() = default;

std::string FileUtilsApple::getWritablePath() const {
    if (!_writablePath.empty()) {
        return _writablePath;
    }
    return shim::documentsDirectory() + "/";
}

// An absolute path is checked on disk; a relative one exists if the bundle resolves it to a
// non-empty path. Any ".." is passed on unfolded, unlike in getFullPathForDirectoryAndFilename.
bool FileUtilsApple::isFileExistInternal(const std::string& filePath) const {
    if (filePath.empty()) {
        return false;
    }
    if (filePath[0] == '/') {
        return s_fileManager.fileExistsAtPath(filePath);
    }
    std::string directory;
    std::string file;
    splitAtLastSlash(filePath, &directory, &file);
    return !pimpl_->getBundle().pathForResource(file, directory).empty();
}

// The absolute branch joins the parts without a separator, so directory must end in "/": "/a/" and
// "b.png" give "/a/b.png". A file that is not there gives an empty string.
std::string FileUtilsApple::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                               const std::string& filename) const {
    if (!directory.empty() && directory[0] == '/') {
        const std::string fullPath = directory + filename;
        return s_fileManager.fileExistsAtPath(fullPath) ? fullPath : "";
    }
    std::string dirPath = directory;
    // The test is on plain text, so a name such as "a..b" also goes through the fold, which keeps
    // the name and just tidies the slashes.
    const size_t parent = dirPath.find("..");
    if (parent != std::string::npos && parent != 0) {
        dirPath = foldParentComponents(dirPath);
    }
    return pimpl_->getBundle().pathForResource(filename, dirPath);
}

bool FileUtilsApple::createDirectory(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (isDirectoryExist(path)) {
        return true;
    }
    std::string error;
    const bool created = s_fileManager.createDirectoryAtPath(path, true, &error);
    if (!created && !error.empty()) {
        log("Fail to create directory \"%s\": %s", path.c_str(), error.c_str());
    }
    return created;
}

bool FileUtilsApple::removeDirectory(const std::string& path) {
    if (path.empty()) {
        log("Fail to remove directory, path is empty!");
        return false;
    }
    // FTW_DEPTH visits contents before their directory, since remove fails on a directory that is
    // not empty. FTW_PHYS does not follow symbolic links, so a link itself is removed and its
    // target stays.
    return nftw(path.c_str(), unlink_cb, kMaxOpenDescriptors, FTW_DEPTH | FTW_PHYS) == 0;
}

ValueMap FileUtilsApple::getValueMapFromFile(const std::string& filename) {
    // The bytes are read through the shared instance, which need not be this object.
    FileUtils* shared = getInstance();
    if (shared == nullptr) {
        return ValueMap();
    }
    const Data d = shared->getDataFromFile(filename);
    // getValueMapFromData takes the size as an int, so a larger file is turned away before the
    // cast could change its size.
    if (d.getSize() > INT_MAX) {
        return ValueMap();
    }
    return getValueMapFromData(reinterpret_cast<const char*>(d.getBytes()), int(d.getSize()));
}

ValueMap FileUtilsApple::getValueMapFromData(const char* filedata, int filesize) {
    ValueMap ret;
    // The test for a positive size also keeps the cast to uint32_t below from turning a negative
    // number into a huge one.
    if (filedata == nullptr || filesize <= 0) {
        return ret;
    }
    std::string refusal;
    const shim::PropertyList plist = shim::PropertyList::fromData(filedata, uint32_t(filesize), &refusal);
    logRefusal(refusal);
    plist.root().forEachEntry([&ret](const std::string& key, shim::PropertyListNode value) {
        addNSObjectToCCMap(key, value, ret, std::string());
    });
    return ret;
}

// Unlike the map reader, this resolves the name itself and lets the property list read the file.
// An unresolved name gives an empty vector.
ValueVector FileUtilsApple::getValueVectorFromFile(const std::string& filename) {
    ValueVector ret;
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) {
        return ret;
    }
    std::string refusal;
    const shim::PropertyList plist = shim::PropertyList::fromFile(fullPath, &refusal);
    logRefusal(refusal);
    plist.root().forEachElement(
        [&ret](shim::PropertyListNode element) { addNSObjectToCCVector(element, ret); });
    return ret;
}

bool FileUtilsApple::writeToFile(const ValueMap& dict, const std::string& fullPath) {
    return writeValueMapToFile(dict, fullPath);
}

// Works in place and descends into nested containers. A container left without elements is kept,
// since just the none type is erased: {a: none, b: {c: none}} becomes {b: {}}.
void FileUtilsApple::valueMapCompact(ValueMap& valueMap) {
    for (auto it = valueMap.begin(); it != valueMap.end();) {
        const Value::Type type = it->second.getType();
        if (type == Value::Type::NONE) {
            // The erased iterator is no longer valid, and erase already returns the next entry;
            // advancing as well would skip one.
            it = valueMap.erase(it);
            continue;
        }
        if (type == Value::Type::MAP) {
            valueMapCompact(it->second.asValueMap());
        } else if (type == Value::Type::VECTOR) {
            valueVectorCompact(it->second.asValueVector());
        }
        ++it;
    }
}

void FileUtilsApple::valueVectorCompact(ValueVector& valueVector) {
    for (auto it = valueVector.begin(); it != valueVector.end();) {
        const Value::Type type = it->getType();
        if (type == Value::Type::NONE) {
            it = valueVector.erase(it);
            continue;
        }
        if (type == Value::Type::MAP) {
            valueMapCompact(it->asValueMap());
        } else if (type == Value::Type::VECTOR) {
            valueVectorCompact(it->asValueVector());
        }
        ++it;
    }
}

// The two generic writers are built on the platform property lists, so they live here.
bool FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) {
    // The caller's map is read-only: none entries are dropped from a copy.
    ValueMap compacted = dict;
    valueMapCompact(compacted);
    shim::PropertyList plist = shim::PropertyList::dictionary();
    for (const auto& entry : compacted) {
        addCCValueToNSDictionary(entry.first, entry.second, plist);
    }
    return writePlist(plist, fullPath);
}

// The values are converted as given, with no compacting first, so a none element makes the whole
// write fail where the map writer would drop it.
bool FileUtils::writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath) {
    shim::PropertyList plist = shim::PropertyList::array();
    for (const auto& value : vecData) {
        addCCValueToNSArray(value, plist);
    }
    return writePlist(plist, fullPath);
}

} // namespace velamo
