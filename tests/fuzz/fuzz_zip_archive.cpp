// Zip archives come from an update server or a game's bundle: any bytes are unpacked by the hot
// update's extractor into a folder that already holds files, and read entry by entry through
// FileUtils::getFileDataFromZip. The archive is gone after extraction; a refused archive leaves
// the folder (and what is around it) exactly as it was; an accepted one wrote each entry it names,
// with the bytes getFileDataFromZip reads for it, and touched nothing outside the folder.
#include "quiet_stdout.h"
#include "ZipExtractor.h"
#include "platform/FileUtils.h"

#include <unzip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a folder tree holds: each path (relative, folders ending in '/') with a file's bytes.
using Tree = std::map<std::string, std::string>;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

Tree snapshot(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            tree[relative + "/"] = "";
        } else {
            tree[relative] = readFile(it->path());
        }
    }
    return tree;
}

// On tmpfs where there is one: the extractor flushes every file it writes.
// Plain character arrays, not path objects: the exit handler runs after static objects are gone.
fs::path scratchRoot() {
    static char shm[] = "/dev/shm/fuzz-zip-XXXXXX";
    static char tmp[] = "/tmp/fuzz-zip-XXXXXX";
    static char* const folder = [] {
        char* chosen = fs::is_directory("/dev/shm") ? shm : tmp;
        if (mkdtemp(chosen) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        });
        return chosen;
    }();
    return fs::path(folder);
}

// The folder the update unpacks into, with files of an earlier version, some of which archive
// entries may overwrite; a sibling file that no entry may reach.
void prepare(const fs::path& root) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root / "update" / "sub");
    fs::create_directories(root / "update" / "empty");
    writeFile(root / "update" / "keep.txt", "kept from before\n");
    writeFile(root / "update" / "sub" / "old.txt", "old\n");
    writeFile(root / "outside.txt", "not the update's\n");
}

// The archive's entry names, each with how many times it appears (at most 64 names).
std::map<std::string, int> entryNames(const std::string& zipPath) {
    std::map<std::string, int> names;
    unzFile zip = unzOpen64(zipPath.c_str());
    if (zip == nullptr) {
        return names;
    }
    int status = unzGoToFirstFile(zip);
    for (int i = 0; status == UNZ_OK && i < 64; ++i) {
        char name[512];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
            break;
        }
        ++names[std::string(name, std::min<size_t>(info.size_filename, sizeof(name) - 1))];
        status = unzGoToNextFile(zip);
    }
    unzClose(zip);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = scratchRoot();
    prepare(root);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string copy = (root / "copy.zip").string();
    writeFile(copy, bytes);
    const std::string archive = (root / "update" / "archive.zip").string();
    writeFile(archive, bytes);
    const Tree before = snapshot(root);

    const std::map<std::string, int> names = entryNames(copy);
    std::map<std::string, std::string> readByName;
    for (const auto& [name, count] : names) {
        int64_t read = -1;
        unsigned char* block = velamo::FileUtils::getInstance()->getFileDataFromZip(copy, name, &read);
        if (block == nullptr && read != 0) {
            std::abort(); // a failure reports no bytes
        }
        if (block != nullptr && count == 1) {
            readByName[name] = std::string(reinterpret_cast<const char*>(block), size_t(read));
        }
        std::free(block);
    }

    velamo::extension::ExtractionLimits limits{uint64_t(1) << 20, 100, uint64_t(64) << 10, 0};
    velamo::extension::ZipExtractor extractor(archive, limits);
    const bool extracted = extractor.extract();
    if (fs::exists(fs::symlink_status(archive))) {
        std::abort(); // the archive is gone in every case
    }
    Tree after = snapshot(root);
    Tree expected = before;
    expected.erase("update/archive.zip");
    if (!extracted) {
        if (after != expected) {
            std::abort(); // a refused archive leaves everything as it was
        }
        return 0;
    }
    // Accepted: every file written is inside the folder, and a name met once holds what the other
    // reader gives for it.
    std::set<std::string> written;
    for (const std::string& name : extractor.extracted()) {
        written.insert("update/" + name);
        const auto found = after.find("update/" + name);
        if (found == after.end()) {
            std::abort();
        }
        const auto read = readByName.find(name);
        if (read != readByName.end() && read->second != found->second) {
            std::abort();
        }
    }
    for (const auto& [path, content] : expected) {
        if (written.count(path) != 0) {
            continue;
        }
        const auto found = after.find(path);
        if (found == after.end() || found->second != content) {
            std::abort(); // a file no entry names is untouched
        }
    }
    if (after.at("outside.txt") != expected.at("outside.txt") || after.count("copy.zip") == 0) {
        std::abort();
    }
    for (const auto& [path, content] : after) {
        if (path.rfind("update/", 0) != 0 && expected.count(path) == 0) {
            std::abort(); // nothing new outside the folder
        }
    }
    return 0;
}
