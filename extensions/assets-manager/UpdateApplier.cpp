#include "UpdateApplier.h"

#include "Manifest.h"
#include "ParallelWork.h"
#include "PendingApply.h"
#include "StorageLock.h"
#include "base/VLLog.h"
#include "shim/foundation/FileSync.h"
#include "shim/foundation/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace velamo {
namespace extension {

namespace fs = std::filesystem;

const char* const UpdateApplier::JOURNAL_NAME = ".apply-journal";
const char* const UpdateApplier::MANIFEST_NAME = "project.manifest";
const char* const UpdateApplier::TEMP_MANIFEST_NAME = "project.manifest.temp";
const char* const UpdateApplier::VERSION_MANIFEST_NAME = "version.manifest";
const char* const UpdateApplier::EXTRACTED_NAME = ".extracted";

namespace {

std::function<void(size_t)> s_stepHook;
std::function<bool(size_t)> s_failureHook;

void reachedStep(size_t step) {
    if (s_stepHook) {
        s_stepHook(step);
    }
}

bool failureInjected(size_t step) {
    if (s_failureHook && s_failureHook(step)) {
        log("AssetsManagerEx : step %zu of the update fails (injected)", step);
        return true;
    }
    return false;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// A part of the path begins with '.': a journal, a temporary, a lock; never the game's data.
bool hasHiddenPart(const std::string& path) {
    for (size_t start = 0; start < path.size();) {
        if (path[start] == '.') {
            return true;
        }
        const size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

// Paths ended by NUL; a last one a kill cut short has no NUL and is dropped.
std::vector<std::string> readNulSeparated(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paths;
    for (size_t start = 0, end; (end = content.find('\0', start)) != std::string::npos; start = end + 1) {
        paths.push_back(content.substr(start, end - start));
    }
    return paths;
}

} // namespace

UpdateApplier::UpdateApplier(const std::string& tempFolder, const std::string& storagePath,
                             const std::string& writableFolder)
    : _tempFolder(tempFolder), _storagePath(storagePath), _writableFolder(writableFolder) {}

void UpdateApplier::setStepHook(std::function<void(size_t step)> hook) {
    s_stepHook = std::move(hook);
}

void UpdateApplier::setFailureHook(std::function<bool(size_t step)> hook) {
    s_failureHook = std::move(hook);
}

bool UpdateApplier::hasJournal() const {
    return isRegularFile(_tempFolder + JOURNAL_NAME);
}

bool UpdateApplier::isBookkeepingPath(const std::string& relative) {
    // The first part that names something: "./x" and "//x" are "x".
    std::string first;
    for (size_t start = 0; start <= relative.size() && first.empty();) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string part = relative.substr(start, end - start);
        if (part != ".") {
            first = part;
        }
        start = end + 1;
    }
    for (const char* name : {JOURNAL_NAME, EXTRACTED_NAME, MANIFEST_NAME, TEMP_MANIFEST_NAME, VERSION_MANIFEST_NAME,
                             StorageLock::FILE_NAME}) {
        const size_t length = strlen(name);
        // The name itself, or a temporary of it ("project.manifest.temp.Xy12Zw", "version.manifest.tmp").
        if (first.compare(0, length, name) == 0 && (first.size() == length || first[length] == '.')) {
            return true;
        }
    }
    return false;
}

bool UpdateApplier::recordExtracted(const std::string& tempFolder, const std::vector<std::string>& files) {
    std::string content;
    for (const std::string& file : files) {
        content += file;
        content += '\0';
    }
    const std::string path = tempFolder + EXTRACTED_NAME;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, content.data(), content.size()) == ssize_t(content.size()) && shim::syncDescriptor(fd);
    ok = close(fd) == 0 && ok;
    return ok && shim::syncFolder(tempFolder);
}

std::vector<std::string> UpdateApplier::listMovableFiles(const std::vector<std::string>& files) const {
    std::set<std::string> candidates(files.begin(), files.end());
    for (const std::string& extracted : readNulSeparated(_tempFolder + EXTRACTED_NAME)) {
        candidates.insert(extracted);
    }
    candidates.insert(VERSION_MANIFEST_NAME);
    std::vector<std::string> movable;
    for (const std::string& relative : candidates) {
        // Symbolic links are neither followed nor moved; what is not there was not downloaded.
        if (isContainedRelativePath(relative) && !hasHiddenPart(relative) && relative != MANIFEST_NAME &&
            relative != TEMP_MANIFEST_NAME && isRegularFile(_tempFolder + relative)) {
            movable.push_back(relative);
        }
    }
    return movable;
}

bool UpdateApplier::apply(const std::vector<std::string>& files, const std::vector<std::string>& removals) {
    if (hasJournal()) {
        log("AssetsManagerEx : an earlier update of %s is still pending", _storagePath.c_str());
        return false;
    }
    const std::vector<std::string> movable = listMovableFiles(files);
    const std::set<std::string> moved(movable.begin(), movable.end());
    std::vector<Step> steps;
    for (const std::string& relative : removals) {
        // A file of the new version at that path must survive.
        if (isContainedRelativePath(relative) && !hasHiddenPart(relative) && moved.count(relative) == 0) {
            steps.push_back(Step{'R', relative});
        }
    }
    for (const std::string& relative : movable) {
        steps.push_back(Step{'M', relative});
    }
    if (isRegularFile(_tempFolder + MANIFEST_NAME)) {
        steps.push_back(Step{'M', MANIFEST_NAME});
    }
    reachedStep(0);
    const PendingApply pending(_writableFolder, _storagePath, _tempFolder);
    if (failureInjected(1) || !flush(steps) || !pending.note()) {
        log("AssetsManagerEx : can not prepare the update in %s", _tempFolder.c_str());
        return false;
    }
    if (!writeJournal(steps)) {
        log("AssetsManagerEx : can not write the update journal in %s", _tempFolder.c_str());
        pending.clear();
        return false;
    }
    reachedStep(1);
    return run(steps) && finish();
}

bool UpdateApplier::recover() {
    std::vector<Step> steps;
    if (!hasJournal()) {
        return true;
    }
    if (!readJournal(&steps) || !run(steps) || !finish()) {
        log("AssetsManagerEx : can not complete the interrupted update in %s", _storagePath.c_str());
        return false;
    }
    return true;
}

// The downloaded data, and the names it has in the temporary folder, reach the device before any
// name that points at it is journaled; the files are flushed all at once, then their folders.
bool UpdateApplier::flush(const std::vector<Step>& steps) const {
    std::vector<std::string> files;
    std::set<std::string> folders;
    for (const Step& step : steps) {
        if (step.kind != 'M') {
            continue;
        }
        files.push_back(_tempFolder + step.path);
        // Up to the temporary folder itself, which has no '/' at its end here.
        for (std::string folder = shim::folderOf(files.back()); folder.size() + 1 >= _tempFolder.size();
             folder = shim::folderOf(folder)) {
            folders.insert(folder);
        }
    }
    return flushAll(files, shim::syncFile) &&
           flushAll(std::vector<std::string>(folders.begin(), folders.end()), shim::syncFolder);
}

bool UpdateApplier::flushAll(const std::vector<std::string>& paths, bool (*sync)(const std::string&)) const {
    std::vector<int> errors(paths.size(), 0);
    // Pool threads and this one: each index is written by the one call that flushes it.
    ParallelWork::forEach(paths.size(), [&paths, &errors, sync](size_t index) {
        if (!sync(paths[index])) {
            errors[index] = errno != 0 ? errno : EIO;
        }
    });
    for (size_t i = 0; i < paths.size(); ++i) {
        if (errors[i] != 0) {
            errno = errors[i];
            log("AssetsManagerEx : can not flush %s (errno: %d)", paths[i].c_str(), errors[i]);
            return false;
        }
    }
    return true;
}

bool UpdateApplier::writeJournal(const std::vector<Step>& steps) const {
    shim::ReplacingFile journal(_tempFolder + JOURNAL_NAME);
    FILE* file = journal.file();
    if (file == nullptr) {
        return false;
    }
    // NUL separates fields: no file name can hold one.
    bool written = true;
    for (const Step& step : steps) {
        written = written && fputc(step.kind, file) != EOF &&
                  fwrite(step.path.c_str(), 1, step.path.size() + 1, file) == step.path.size() + 1;
    }
    written = written && fputs("E", file) != EOF;
    return written && journal.commit();
}

bool UpdateApplier::readJournal(std::vector<Step>* steps) const {
    FILE* file = fopen((_tempFolder + JOURNAL_NAME).c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    bool complete = false;
    for (int kind = fgetc(file); kind != EOF; kind = fgetc(file)) {
        if (kind == 'E') {
            complete = true;
            break;
        }
        std::string path;
        int c;
        while ((c = fgetc(file)) != EOF && c != '\0') {
            path += char(c);
        }
        if (c == EOF || (kind != 'M' && kind != 'R') || !isContainedRelativePath(path)) {
            break;
        }
        steps->push_back(Step{char(kind), path});
    }
    fclose(file);
    return complete;
}

// Every step but the manifest's, then the flush of every folder they changed, then the manifest's
// move: the new manifest is the last thing written, over files that are already durable.
bool UpdateApplier::run(const std::vector<Step>& steps) {
    size_t number = 1;
    bool movesManifest = false;
    for (const Step& step : steps) {
        if (step.kind == 'M' && step.path == MANIFEST_NAME) {
            movesManifest = true;
        } else if (!runNumbered(++number, [this, &step]() { return runStep(step); })) {
            return false;
        }
    }
    if (!runNumbered(++number, [this]() { return flushFolders(); })) {
        return false;
    }
    return !movesManifest || runNumbered(++number, [this]() {
        return move(MANIFEST_NAME) && (shim::syncFolder(_storagePath) || flushFailed(_storagePath));
    });
}

bool UpdateApplier::runNumbered(size_t number, const std::function<bool()>& step) {
    if (failureInjected(number) || !step()) {
        return false;
    }
    reachedStep(number);
    return true;
}

bool UpdateApplier::runStep(const Step& step) {
    return step.kind == 'M' ? move(step.path) : removeWithEmptyFolders(step.path);
}

// Idempotent: a file already moved by an interrupted run counts as moved.
bool UpdateApplier::move(const std::string& relative) {
    const std::string source = _tempFolder + relative;
    const std::string destination = _storagePath + relative;
    for (std::string folder = shim::folderOf(destination); folder.size() >= _storagePath.size();
         folder = shim::folderOf(folder)) {
        _touchedFolders.insert(folder);
    }
    if (!isRegularFile(source)) {
        if (isRegularFile(destination)) {
            return true;
        }
        log("AssetsManagerEx : %s is missing from the update", source.c_str());
        return false;
    }
    std::error_code error;
    fs::create_directories(fs::path(destination).parent_path(), error);
    if (error) {
        log("AssetsManagerEx : can not create the folder of %s: %s", destination.c_str(), error.message().c_str());
        return false;
    }
    if (exists(destination) && !isRegularFile(destination)) {
        log("AssetsManagerEx : can not replace %s, which is not a regular file", destination.c_str());
        return false;
    }
    if (rename(source.c_str(), destination.c_str()) != 0) {
        log("Fail to rename file %s to %s !Error code is %d", source.c_str(), destination.c_str(), errno);
        return false;
    }
    return true;
}

// Idempotent like a move: a path already gone counts as removed, and so does a folder there, which a
// later move of an interrupted run made (only files are removed).
bool UpdateApplier::removeWithEmptyFolders(const std::string& relative) {
    const std::string path = _storagePath + relative;
    struct stat info {};
    const bool present = lstat(path.c_str(), &info) == 0;
    if (present && S_ISDIR(info.st_mode)) {
        return true;
    }
    if (present && unlink(path.c_str()) != 0 && errno != ENOENT) {
        log("AssetsManagerEx : can not remove %s (errno: %d)", path.c_str(), errno);
        return false;
    }
    // The folders it leaves empty go too, so that a later file may take their name; one already gone
    // (or replaced by a file) in an interrupted run is passed over. The first that stays is flushed.
    std::string folder = shim::folderOf(path);
    while (folder.size() >= _storagePath.size() &&
           (rmdir(folder.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)) {
        folder = shim::folderOf(folder);
    }
    _touchedFolders.insert(folder);
    return true;
}

// A folder a later step removed is gone, and its removal changed the nearest one that stays: that
// one holds the change to flush.
bool UpdateApplier::flushFolders() const {
    std::set<std::string> existing;
    for (std::string folder : _touchedFolders) {
        while (folder.size() >= _storagePath.size() && !isFolder(folder)) {
            folder = shim::folderOf(folder);
        }
        existing.insert(folder);
    }
    for (const std::string& folder : existing) {
        if (!shim::syncFolder(folder)) {
            return flushFailed(folder);
        }
    }
    return true;
}

bool UpdateApplier::flushFailed(const std::string& folder) const {
    log("AssetsManagerEx : can not flush folder %s (errno: %d)", folder.c_str(), errno);
    return false;
}

// The journal goes only once every step is durable: until then the next start can replay it.
bool UpdateApplier::finish() {
    if (remove((_tempFolder + JOURNAL_NAME).c_str()) != 0) {
        return false;
    }
    PendingApply(_writableFolder, _storagePath, _tempFolder).clear();
    return true;
}

} // namespace extension
} // namespace velamo
