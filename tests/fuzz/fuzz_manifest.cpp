// Hot-update manifests come from a server: parse any text, run the bookkeeping on it, then save it
// and read the file back, which must give the same manifest. The download states and the
// "updating" flag are only compared where the document has a place for them (see carriesBookkeeping).
#include "Manifest.h"
#include "scratch_file.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using velamo::extension::Manifest;
using velamo::extension::ManifestAsset;

bool sameAsset(const ManifestAsset& a, const ManifestAsset& b) {
    return a.md5 == b.md5 && a.path == b.path && a.compressed == b.compressed && a.size == b.size &&
           a.downloadState == b.downloadState;
}

// The first member of that name, as the manifest reads and updates it.
const rapidjson::Value* firstMember(const rapidjson::Value& object, const char* name) {
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// Whether saving can keep the bookkeeping: an "updating" that is a boolean (or none), and asset
// entries that are objects whose "downloadState" is an int (or none). Otherwise the saved file
// keeps the server's value (an entry that is not an object) or reads it before the one added.
bool carriesBookkeeping(const std::string& text) {
    rapidjson::Document json;
    json.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    if (json.HasParseError() || !json.IsObject()) {
        return false;
    }
    const rapidjson::Value* updating = firstMember(json, "updating");
    if (updating != nullptr && !updating->IsBool()) {
        return false;
    }
    const rapidjson::Value* assets = firstMember(json, "assets");
    if (assets == nullptr || !assets->IsObject()) {
        return true;
    }
    for (auto it = assets->MemberBegin(); it != assets->MemberEnd(); ++it) {
        if (!it->value.IsObject()) {
            return false;
        }
        const rapidjson::Value* state = firstMember(it->value, "downloadState");
        if (state != nullptr && !state->IsInt()) {
            return false;
        }
    }
    return true;
}

bool sameManifest(const Manifest& a, const Manifest& b, bool withBookkeeping) {
    if (a.getAssets().size() != b.getAssets().size()) {
        return false;
    }
    for (const auto& [key, asset] : a.getAssets()) {
        const auto found = b.getAssets().find(key);
        if (found == b.getAssets().end()) {
            return false;
        }
        ManifestAsset other = found->second;
        if (!withBookkeeping) {
            other.downloadState = asset.downloadState;
        }
        if (!sameAsset(asset, other)) {
            return false;
        }
    }
    return a.isLoaded() == b.isLoaded() && (!withBookkeeping || a.isUpdating() == b.isUpdating()) &&
           a.getVersion() == b.getVersion() &&
           a.getPackageUrl() == b.getPackageUrl() && a.getManifestFileUrl() == b.getManifestFileUrl() &&
           a.getVersionFileUrl() == b.getVersionFileUrl() && a.getGroups() == b.getGroups() &&
           a.getGroupVerions() == b.getGroupVerions() && a.getSearchPaths() == b.getSearchPaths();
}

// The assets a resumed update still has to fetch.
size_t unfinishedAssets(const Manifest& manifest) {
    size_t n = 0;
    for (const auto& entry : manifest.getAssets()) {
        n += entry.second.downloadState != Manifest::DOWNLOADED && entry.second.downloadState != Manifest::UNTRACKED;
    }
    return n;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto* manifest = new Manifest(text, "root/");
    auto* other = new Manifest(
        "{\"version\":\"1.0\",\"groupVersions\":{\"1\":\"1.0.1\",\"2\":\"1.0.2\"},\"assets\":{\"a\":{\"md5\":\"x\"}}}",
        "r/");
    manifest->setUpdating(true);
    // Half the assets finished, half still to fetch: the resume list holds exactly the latter.
    bool done = false;
    for (const auto& entry : manifest->getAssets()) {
        manifest->setAssetDownloadState(entry.first, done ? Manifest::DOWNLOADED : Manifest::PENDING);
        done = !done;
    }
    velamo::extension::DownloadUnits units;
    manifest->genResumeAssetsList(&units);
    if (units.size() != unfinishedAssets(*manifest)) {
        std::abort();
    }
    manifest->genDiff(other);
    manifest->versionEquals(other);
    manifest->versionGreater(other, nullptr);
    other->versionGreater(manifest, nullptr);
    manifest->hasContainedPaths();
    if (manifest->isLoaded() && manifest->saveToFile(fuzz::scratchFile())) {
        auto* back = new Manifest(readFile(fuzz::scratchFile()), "root/");
        if (!sameManifest(*manifest, *back, carriesBookkeeping(text))) {
            std::abort();
        }
        back->release();
    }
    other->release();
    manifest->release();
    return 0;
}
