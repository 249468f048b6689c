/*
 * Turns the JSON text of an update manifest into plain fields and keeps the parsed document beside
 * them. A read goes through loadJson or loadJsonFromString, which check depth and syntax, and then
 * loadManifest or loadVersion copies the members out. setUpdating and setAssetDownloadState change
 * both the field and the document, because saveToFile serialises the document alone. Planning an
 * update works on the fields: genDiff compares two manifests, genResumeAssetsList picks unfinished
 * downloads, and the containment and clash checks let a caller refuse paths before they are joined
 * to a folder.
 */
#include "Manifest.h"

#include "base/VLLog.h"
#include "platform/FileUtils.h"
#include "shim/foundation/JsonDepth.h"
#include "shim/foundation/ReplacingFile.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace velamo {
namespace extension {

namespace {

// Deeper JSON than any manifest needs is refused before RapidJSON's recursive tree is built.
constexpr int kMaxJsonDepth = 64;

// assignMember hands such names to RapidJSON by reference, without a copy, so they must outlive
// every document; static constants do.
const char* const kKeyVersion = "version";
const char* const kKeyPackageUrl = "packageUrl";
const char* const kKeyManifestUrl = "remoteManifestUrl";
const char* const kKeyVersionUrl = "remoteVersionUrl";
const char* const kKeyGroupVersions = "groupVersions";
const char* const kKeyUpdating = "updating";
const char* const kKeyAssets = "assets";
const char* const kKeySearchPaths = "searchPaths";
const char* const kKeyPath = "path";
const char* const kKeyMd5 = "md5";
const char* const kKeyCompressed = "compressed";
const char* const kKeySize = "size";
const char* const kKeyDownloadState = "downloadState";

// `object` must be a JSON object, since RapidJSON asserts on any other type. Of a repeated key the
// first member is returned; null means there is none.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Leaves `out` as it was when the member is missing or not a string. parseAsset relies on this to
// keep the key as the default path.
void readString(const rapidjson::Value& object, const char* name, std::string& out) {
    const rapidjson::Value* value = member(object, name);
    if (value != nullptr && value->IsString()) {
        out = value->GetString();
    }
}

// An empty path stays empty: adding a slash would make it "/", an absolute path.
std::string withSlash(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

// Unlike an asset path, a search path may be empty: joined to the manifest root it names the root
// itself.
bool isContainedSearchPath(const std::string& path) {
    return path.empty() || isContainedRelativePath(path);
}

} // namespace

// Splits at both kinds of slash and rejects a component that is exactly "..": "a/../b" fails at
// its second component, while "a..b/c" passes because there the dots are part of a name.
bool isContainedRelativePath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find('\0') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    // `start` may equal the size, as after a trailing slash: the empty last component passes, and
    // the next start, size + 1, ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

namespace {

// One numeric field of a version, kept as text so that no length overflows: the sign and the digits
// without leading zeros ("-0" and "0" are the same field).
struct VersionField {
    bool negative = false;
    std::string digits;
};

// Reads up to four fields as "%d.%d.%d.%d" would: blanks and a sign may stand before each number,
// reading stops at the first character that does not fit. Returns how many fields were read, or -1
// when the text holds nothing but blanks.
int readVersionFields(const std::string& text, VersionField fields[4]) {
    // "1.02.x" stores "1" and "2", stops at the 'x' and returns 2; "v1" returns 0. Fields not
    // reached keep their defaults, which compare as zero.
    size_t at = 0;
    int count = 0;
    for (; count < 4; ++count) {
        if (count > 0) {
            if (at >= text.size() || text[at] != '.') {
                break;
            }
            ++at;
        }
        while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        if (at >= text.size()) {
            // An empty or blank text gives -1 and not 0, so cmpVersion still compares it by
            // number, as four zero fields. "1." ends here too, with 1.
            return count == 0 ? -1 : count;
        }
        VersionField field;
        if (text[at] == '+' || text[at] == '-') {
            field.negative = text[at] == '-';
            ++at;
        }
        if (at >= text.size() || !isdigit(static_cast<unsigned char>(text[at]))) {
            break;
        }
        // Dropping the zeros lets compareFields go by length: "007" becomes "7", and "0" becomes
        // empty like a field never read, so "1.2" equals "1.2.0".
        while (at < text.size() && text[at] == '0') {
            ++at;
        }
        while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) {
            field.digits += text[at++];
        }
        field.negative = field.negative && !field.digits.empty();
        fields[count] = std::move(field);
    }
    return count;
}

int compareFields(const VersionField& a, const VersionField& b) {
    if (a.negative != b.negative) {
        return a.negative ? -1 : 1;
    }
    // Without leading zeros the longer text is the larger number, and equal lengths order as text:
    // "10" beats "9" by length, "12" beats "11" by its characters. Between two negative fields the
    // result is turned round, so -12 comes below -3.
    int magnitude = 0;
    if (a.digits.size() != b.digits.size()) {
        magnitude = a.digits.size() > b.digits.size() ? 1 : -1;
    } else if (a.digits != b.digits) {
        magnitude = a.digits > b.digits ? 1 : -1;
    }
    return a.negative ? -magnitude : magnitude;
}

} // namespace

int cmpVersion(const std::string& a, const std::string& b) {
    VersionField va[4];
    VersionField vb[4];
    // One text without a leading number is enough to compare both as text: "v2" against "10" goes
    // to strcmp although the second is numeric. Callers may use only the sign of the result.
    if (readVersionFields(a, va) == 0 || readVersionFields(b, vb) == 0) {
        return strcmp(a.c_str(), b.c_str());
    }
    for (int i = 0; i < 4; ++i) {
        const int order = compareFields(va[i], vb[i]);
        if (order != 0) {
            return order;
        }
    }
    return 0;
}

// A failed read is not reported from here: the object simply stays unloaded, so callers test
// isLoaded.
Manifest::Manifest(const std::string& manifestUrl) : _fileUtils(FileUtils::getInstance()) {
    if (!manifestUrl.empty()) {
        parseFile(manifestUrl);
    }
}

Manifest::Manifest(const std::string& content, const std::string& manifestRoot)
    : _fileUtils(FileUtils::getInstance()) {
    if (!content.empty()) {
        parseJSONString(content, manifestRoot);
    }
}

Manifest::~Manifest() = default;

void Manifest::loadJson(const std::string& url) {
    // The old fields must go before a new read: loadVersion appends to `_groups`, and emplace
    // would keep the old entry of a key that is already there.
    clear();
    if (_fileUtils == nullptr || !_fileUtils->isFileExist(url)) {
        return;
    }
    const std::string content = _fileUtils->getStringFromFile(url);
    if (content.empty()) {
        log("Fail to retrieve local file content: %s\n", url.c_str());
        return;
    }
    loadJsonFromString(content);
}

// The text is parsed into a local document and swapped in only when complete, so a failure leaves
// the earlier tree whole. It sets `_parseFailed`, which parseFile and parseJSONString test before
// they copy fields.
void Manifest::loadJsonFromString(const std::string& content) {
    if (content.empty()) {
        log("Fail to parse empty json content.");
        return;
    }
    const char* text = content.c_str();
    // A negative offset means the nesting is within the limit; otherwise it is where the limit was
    // passed, logged with the termination code. The length comes from strlen because Parse also
    // stops at the first NUL, so both see the same text.
    long offset = shim::jsonNestingTooDeepAt(text, std::strlen(text), kMaxJsonDepth);
    int code = rapidjson::kParseErrorTermination;
    if (offset < 0) {
        // Iterative parsing accepts the same strict grammar without recursing per level.
        rapidjson::Document parsed;
        parsed.Parse<rapidjson::kParseIterativeFlag>(text);
        if (!parsed.HasParseError()) {
            _json.Swap(parsed);
            _parseFailed = false;
            return;
        }
        offset = long(parsed.GetErrorOffset());
        code = parsed.GetParseError();
    }
    _parseFailed = true;
    // The excerpt starts one character before the error: offset 25 in a text of 30 gives the 6
    // characters from index 24. The minimums keep it inside the text.
    if (offset > 0) {
        --offset;
    }
    const size_t begin = std::min(size_t(offset), strlen(text));
    const std::string excerpt(text + begin, std::min<size_t>(10, strlen(text + begin)));
    log("File parse error %d at <%s>\n", code, excerpt.c_str());
}

void Manifest::parseFile(const std::string& manifestUrl) {
    loadJson(manifestUrl);
    if (_parseFailed || !_json.IsObject()) {
        return;
    }
    // The root keeps its slash, so paths can be appended directly: "res/project.manifest" gives
    // "res/". A name without a folder leaves the root unchanged.
    const size_t slash = manifestUrl.find_last_of("/\\");
    if (slash != std::string::npos) {
        _manifestRoot = manifestUrl.substr(0, slash + 1);
    }
    loadManifest(_json);
}

void Manifest::parseJSONString(const std::string& content, const std::string& manifestRoot) {
    loadJsonFromString(content);
    if (_parseFailed || !_json.IsObject()) {
        return;
    }
    _manifestRoot = manifestRoot;
    loadManifest(_json);
}

// Afterwards `_loaded` is false and there are no assets, so setUpdating has no effect on a
// manifest read this way.
void Manifest::parseVersion(const std::string& versionUrl) {
    loadJson(versionUrl);
    if (_json.IsObject()) {
        loadVersion(_json);
    }
}

void Manifest::loadVersion(const rapidjson::Document& json) {
    readString(json, kKeyManifestUrl, _remoteManifestUrl);
    readString(json, kKeyVersionUrl, _remoteVersionUrl);
    readString(json, kKeyVersion, _version);
    const rapidjson::Value* groups = member(json, kKeyGroupVersions);
    if (groups != nullptr && groups->IsObject()) {
        for (auto it = groups->MemberBegin(); it != groups->MemberEnd(); ++it) {
            // `_groups` keeps the document's order, which versionEquals compares. Each name also
            // enters `_groupVer`, so the `at` calls there find it. A version that is not a string
            // counts as "0".
            const std::string group = it->name.GetString();
            _groups.push_back(group);
            _groupVer.emplace(group, it->value.IsString() ? it->value.GetString() : "0");
        }
    }
    const rapidjson::Value* updating = member(json, kKeyUpdating);
    if (updating != nullptr && updating->IsBool()) {
        _updating = updating->GetBool();
    }
    _versionLoaded = true;
}

// Sections that are missing or of the wrong type are skipped, not refused: "{}" loads as a
// manifest with no version and no assets. isLoaded therefore says the text was a JSON object, not
// that it was complete.
void Manifest::loadManifest(const rapidjson::Document& json) {
    loadVersion(json);
    const rapidjson::Value* url = member(json, kKeyPackageUrl);
    if (url != nullptr && url->IsString()) {
        _packageUrl = withSlash(url->GetString());
    }
    const rapidjson::Value* assets = member(json, kKeyAssets);
    if (assets != nullptr && assets->IsObject()) {
        for (auto it = assets->MemberBegin(); it != assets->MemberEnd(); ++it) {
            const std::string key = it->name.GetString();
            // The first of a repeated key wins, which is also the entry FindMember returns when
            // setAssetDownloadState writes a state back.
            _assets.emplace(key, parseAsset(key, it->value));
        }
    }
    const rapidjson::Value* paths = member(json, kKeySearchPaths);
    if (paths != nullptr && paths->IsArray()) {
        for (const rapidjson::Value& path : paths->GetArray()) {
            if (path.IsString()) {
                _searchPaths.emplace_back(path.GetString());
            }
        }
    }
    _loaded = true;
}

ManifestAsset Manifest::parseAsset(const std::string& path, const rapidjson::Value& json) {
    ManifestAsset asset;
    asset.path = path;
    // Without a recorded state an asset is UNTRACKED, which genResumeAssetsList passes over, so a
    // manifest that holds no states has nothing to resume.
    asset.downloadState = UNTRACKED;
    // A value that is not an object reads with every default.
    if (!json.IsObject()) {
        return asset;
    }
    readString(json, kKeyMd5, asset.md5);
    readString(json, kKeyPath, asset.path);
    const rapidjson::Value* compressed = member(json, kKeyCompressed);
    asset.compressed = compressed != nullptr && compressed->IsBool() && compressed->GetBool();
    const rapidjson::Value* size = member(json, kKeySize);
    // Only a whole number within int range counts; 1.5 or 3000000000 leaves the size 0. A float is
    // exact up to 16777216, and 16777217 already rounds to it, so don't test a file's length
    // against this.
    if (size != nullptr && size->IsInt()) {
        asset.size = float(size->GetInt());
    }
    const rapidjson::Value* state = member(json, kKeyDownloadState);
    if (state != nullptr && state->IsInt()) {
        asset.downloadState = state->GetInt();
    }
    return asset;
}

// Both kinds of read set `_versionLoaded`, only a full one sets `_loaded`, so after parseVersion
// the first block alone runs. The root, package URL, updating flag and document are not touched.
void Manifest::clear() {
    if (_versionLoaded || _loaded) {
        _groups.clear();
        _groupVer.clear();
        _remoteManifestUrl.clear();
        _remoteVersionUrl.clear();
        _version.clear();
        _versionLoaded = false;
    }
    if (_loaded) {
        _assets.clear();
        _searchPaths.clear();
        _loaded = false;
    }
}

namespace {

// Replaces the member whatever type it holds: adding a second one would be shadowed by the first on
// the next load, since the reader takes the first of a repeated key.
void assignMember(rapidjson::Value& object, const char* key, rapidjson::Value value,
                  rapidjson::Document::AllocatorType& allocator) {
    // RapidJSON moves `value` in both branches. The allocator must be the document's own, since
    // the tree goes on using memory from it.
    auto member = object.FindMember(key);
    if (member != object.MemberEnd()) {
        member->value = value;
    } else {
        object.AddMember(rapidjson::StringRef(key), value, allocator);
    }
}

} // namespace

// Needs a full manifest: otherwise neither the field nor the document changes, and the two stay in
// step.
void Manifest::setUpdating(bool isUpdating) {
    if (!_loaded || !_json.IsObject()) {
        return;
    }
    assignMember(_json, kKeyUpdating, rapidjson::Value(isUpdating), _json.GetAllocator());
    _updating = isUpdating;
}

void Manifest::setAssetDownloadState(const std::string& key, const DownloadState& state) {
    auto found = _assets.find(key);
    if (found == _assets.end()) {
        return;
    }
    // The field is set first and holds even when the document has no entry to carry the state.
    found->second.downloadState = state;
    if (!_json.IsObject()) {
        return;
    }
    auto assets = _json.FindMember(kKeyAssets);
    if (assets == _json.MemberEnd() || !assets->value.IsObject()) {
        return;
    }
    // Passing the length makes this match on the whole key, and a reference is enough because a
    // lookup stores nothing.
    auto entry = assets->value.FindMember(rapidjson::StringRef(key.data(), rapidjson::SizeType(key.size())));
    if (entry == assets->value.MemberEnd()) {
        return;
    }
    // An entry that is not an object still names an asset: it becomes one, so its state is saved.
    if (!entry->value.IsObject()) {
        entry->value.SetObject();
    }
    assignMember(entry->value, kKeyDownloadState, rapidjson::Value(int(state)), _json.GetAllocator());
}

bool Manifest::saveToFile(const std::string& filepath, shim::ReplacingFile::Durability durability) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // A value the writer refuses (a number beyond double's range read as infinity) would leave a
    // truncated text: nothing is written then.
    if (!_json.Accept(writer)) {
        log("Manifest : fail to save %s, a value cannot be written as JSON", filepath.c_str());
        return false;
    }

    const std::string target = _fileUtils != nullptr ? _fileUtils->getSuitableFOpen(filepath) : filepath;
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused as well. A target that does not
    // exist yet makes lstat fail and passes.
    if (lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        log("Manifest : refusing to replace %s, which is not a regular file", target.c_str());
        return false;
    }
    shim::ReplacingFile file(target);
    // The chain stops at its first failure, so commit runs only after the whole text and the
    // newline were accepted; a short write is not committed.
    const bool written = file.file() != nullptr &&
                         fwrite(buffer.GetString(), 1, buffer.GetSize(), file.file()) == buffer.GetSize() &&
                         fputc('\n', file.file()) != EOF && file.commit(durability);
    if (!written) {
        log("Manifest : fail to save %s", target.c_str());
    }
    return written;
}

// A given `handle` replaces cmpVersion altogether; the callers look only at the sign of its
// result.
int Manifest::compareVersions(const Manifest* b, const VersionCompare& handle) const {
    const std::string a = _version;
    const std::string other = b->_version;
    return handle ? handle(a, other) : cmpVersion(a, other);
}

bool Manifest::versionGreater(const Manifest* b, const VersionCompare& handle) const {
    return compareVersions(b, handle) > 0;
}

bool Manifest::versionGreaterOrEquals(const Manifest* b, const VersionCompare& handle) const {
    return compareVersions(b, handle) >= 0;
}

// Versions are compared as exact text: "1.0" and "1.0.0" differ here although cmpVersion returns 0
// for them. Groups must match in order as well as in version.
bool Manifest::versionEquals(const Manifest* b) const {
    if (_version != b->_version || _groups.size() != b->_groups.size()) {
        return false;
    }
    for (size_t i = 0; i < _groups.size(); ++i) {
        const std::string& group = _groups[i];
        if (group != b->_groups[i] || _groupVer.at(group) != b->_groupVer.at(group)) {
            return false;
        }
    }
    return true;
}

// For keys in both manifests the MD5 text alone decides. A removed entry is this manifest's own,
// so FinishedUpdate::apply learns the old path to remove; changed and added entries come from `b`
// and describe the new file.
std::unordered_map<std::string, Manifest::AssetDiff> Manifest::genDiff(const Manifest* b) const {
    std::unordered_map<std::string, AssetDiff> diff;
    for (const auto& [key, asset] : _assets) {
        auto other = b->_assets.find(key);
        if (other == b->_assets.end()) {
            diff[key] = AssetDiff{asset, ASSET_REMOVED};
        } else if (asset.md5 != other->second.md5) {
            diff[key] = AssetDiff{other->second, ASSET_CHANGED};
        }
    }
    for (const auto& [key, asset] : b->_assets) {
        if (_assets.find(key) == _assets.end()) {
            diff[key] = AssetDiff{asset, ASSET_ADDED};
        }
    }
    return diff;
}

// `packageUrl` must already end in a slash, as loadManifest leaves it: "pkg/" with path "a.png"
// and MD5 "12ab" gives "pkg/a.png?md5=12ab".
std::string Manifest::unitUrl(const std::string& packageUrl, const ManifestAsset& asset) {
    return packageUrl + asset.path + "?md5=" + asset.md5;
}

// PENDING, IN_PROGRESS and any code outside the enum are fetched again. A unit already in `units`
// under the same key is kept.
void Manifest::genResumeAssetsList(DownloadUnits* units) const {
    for (const auto& [key, asset] : _assets) {
        if (asset.downloadState == DOWNLOADED || asset.downloadState == UNTRACKED) {
            continue;
        }
        units->emplace(key, DownloadUnit{unitUrl(_packageUrl, asset), _manifestRoot + asset.path, key, asset.size});
    }
}

std::vector<std::string> Manifest::getSearchPaths() const {
    std::vector<std::string> paths{_manifestRoot};
    for (auto it = _searchPaths.rbegin(); it != _searchPaths.rend(); ++it) {
        paths.push_back(_manifestRoot + withSlash(*it));
    }
    return paths;
}

void Manifest::prependSearchPaths() {
    if (_fileUtils == nullptr) {
        return;
    }
    std::vector<std::string> paths = _fileUtils->getSearchPaths();
    bool changed = false;
    if (std::find(paths.begin(), paths.end(), _manifestRoot) == paths.end()) {
        paths.insert(paths.begin(), _manifestRoot);
        changed = true;
    }
    // Each path goes to the front, so walking backwards restores the manifest's order: with root
    // "R/", paths a and b and an existing "x/", the result is "R/a/", "R/b/", "R/", "x/". Paths
    // listed first are thus searched first, and the root after them.
    for (auto it = _searchPaths.rbegin(); it != _searchPaths.rend(); ++it) {
        paths.insert(paths.begin(), _manifestRoot + withSlash(*it));
        changed = true;
    }
    if (changed) {
        _fileUtils->setSearchPaths(paths);
    }
}

// The suffix check needs the full set of paths, so it runs as a second pass. With suffix ".part",
// assets "a.zip" and "a.zip.part" return "a.zip.part". The suffix must not be empty, or a path
// would clash with itself.
std::string Manifest::clashingPath(const std::string& bookkeepingSuffix) const {
    std::unordered_set<std::string> paths;
    for (const auto& entry : _assets) {
        if (!paths.insert(entry.second.path).second) {
            return entry.second.path;
        }
    }
    for (const std::string& path : paths) {
        if (paths.count(path + bookkeepingSuffix) != 0) {
            return path + bookkeepingSuffix;
        }
    }
    return std::string();
}

// An asset with an empty path fails, an empty search path does not. A manifest with neither assets
// nor search paths passes.
bool Manifest::hasContainedPaths() const {
    for (const auto& entry : _assets) {
        if (!isContainedRelativePath(entry.second.path)) {
            return false;
        }
    }
    for (const std::string& path : _searchPaths) {
        if (!isContainedSearchPath(path)) {
            return false;
        }
    }
    return true;
}

} // namespace extension
} // namespace velamo
