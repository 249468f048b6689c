#include "UpdateApplier.h"

#include "Manifest.h"
#include "base/VLLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

namespace velamo {
namespace extension {

namespace fs = std::filesystem;

const char* const UpdateApplier::JOURNAL_NAME = ".apply-journal";
const char* const UpdateApplier::MANIFEST_NAME = "project.manifest";
const char* const UpdateApplier::TEMP_MANIFEST_NAME = "project.manifest.temp";

namespace {

std::function<void(size_t)> s_stepHook;

void reachedStep(size_t step) {
    if (s_stepHook) {
        s_stepHook(step);
    }
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool syncFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

} // namespace

UpdateApplier::UpdateApplier(const std::string& tempFolder, const std::string& storagePath)
    : _tempFolder(tempFolder), _storagePath(storagePath) {}

void UpdateApplier::setStepHook(std::function<void(size_t step)> hook) {
    s_stepHook = std::move(hook);
}

bool UpdateApplier::hasJournal() const {
    return isRegularFile(_tempFolder + JOURNAL_NAME);
}

std::vector<std::string> UpdateApplier::listMovableFiles() const {
    std::vector<std::string> files;
    std::error_code error;
    // Symbolic links are neither followed nor moved.
    for (fs::recursive_directory_iterator it(_tempFolder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error)) {
            continue;
        }
        const std::string relative = it->path().string().substr(_tempFolder.size());
        if (relative == JOURNAL_NAME || relative == MANIFEST_NAME || relative == TEMP_MANIFEST_NAME ||
            relative.rfind(std::string(JOURNAL_NAME) + ".", 0) == 0) {
            continue;
        }
        files.push_back(relative);
    }
    return files;
}

bool UpdateApplier::apply(const std::vector<std::string>& removals) {
    std::vector<Step> steps;
    std::set<std::string> moved;
    for (const std::string& relative : listMovableFiles()) {
        steps.push_back(Step{'M', relative});
        moved.insert(relative);
    }
    for (const std::string& relative : removals) {
        // A file of the new version at that path must survive.
        if (isContainedRelativePath(relative) && moved.count(relative) == 0) {
            steps.push_back(Step{'R', relative});
        }
    }
    if (isRegularFile(_tempFolder + MANIFEST_NAME)) {
        steps.push_back(Step{'M', MANIFEST_NAME});
    }
    reachedStep(0);
    if (!writeJournal(steps)) {
        log("AssetsManagerEx : can not write the update journal in %s", _tempFolder.c_str());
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
    if (!readJournal(&steps) || !run(steps)) {
        log("AssetsManagerEx : can not complete the interrupted update in %s", _storagePath.c_str());
        return false;
    }
    return finish();
}

bool UpdateApplier::writeJournal(const std::vector<Step>& steps) const {
    const std::string journal = _tempFolder + JOURNAL_NAME;
    const std::string partial = journal + ".part";
    FILE* file = fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // NUL separates fields: no file name can hold one.
    bool written = true;
    for (const Step& step : steps) {
        written = written && fputc(step.kind, file) != EOF && fwrite(step.path.c_str(), 1, step.path.size() + 1, file) == step.path.size() + 1;
    }
    written = written && fputs("E", file) != EOF;
    written = (fclose(file) == 0) && written;
    if (!written || !syncFile(partial) || rename(partial.c_str(), journal.c_str()) != 0) {
        remove(partial.c_str());
        return false;
    }
    syncFile(_tempFolder);
    return true;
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

bool UpdateApplier::run(const std::vector<Step>& steps) const {
    bool ok = true;
    size_t index = 1;
    for (const Step& step : steps) {
        if (step.kind == 'M') {
            ok = move(step.path) && ok;
        } else if (remove((_storagePath + step.path).c_str()) != 0 && errno != ENOENT) {
            log("AssetsManagerEx : can not remove %s%s", _storagePath.c_str(), step.path.c_str());
            ok = false;
        }
        reachedStep(++index);
    }
    return ok;
}

// Idempotent: a file already moved by an interrupted run counts as moved.
bool UpdateApplier::move(const std::string& relative) const {
    const std::string source = _tempFolder + relative;
    const std::string destination = _storagePath + relative;
    if (!isRegularFile(source)) {
        if (isRegularFile(destination)) {
            return true;
        }
        log("AssetsManagerEx : %s is missing from the update", source.c_str());
        return false;
    }
    std::error_code error;
    fs::create_directories(fs::path(destination).parent_path(), error);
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

bool UpdateApplier::finish() const {
    syncFile(_storagePath);
    return remove((_tempFolder + JOURNAL_NAME).c_str()) == 0;
}

} // namespace extension
} // namespace velamo
