#pragma once

// A small file system for tests of a full disk: a child process that is root of its own user and
// mount namespaces mounts a tmpfs with a size and an inode limit and runs the test's body there.
// No root is needed, and the mount ends with the child.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace velamo_test {

// The exit status of a child whose namespaces or mount were refused: the test is skipped.
constexpr int kSmallTmpfsRefused = 77;

inline bool writeProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && written;
}

// Runs `body` in a child with a tmpfs of `kilobytes` KiB and `inodes` inodes mounted on
// `mountPoint`. Returns the child's exit status: 0 when `body` passed, kSmallTmpfsRefused when
// namespaces are not allowed here, -1 when the child died; what failed is written to stderr.
inline int runOnSmallTmpfs(const std::string& mountPoint, int inodes, const std::function<bool()>& body,
                           int kilobytes = 4096) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            fprintf(stderr, "unshare: %s\n", strerror(errno));
            _exit(kSmallTmpfsRefused);
        }
        writeProcFile("/proc/self/setgroups", "deny");
        const std::string options = "size=" + std::to_string(kilobytes) + "k,nr_inodes=" + std::to_string(inodes);
        if (!writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            fprintf(stderr, "tmpfs: %s\n", strerror(errno));
            _exit(kSmallTmpfsRefused);
        }
        const bool passed = body();
        fflush(nullptr);
        _exit(passed ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace velamo_test
