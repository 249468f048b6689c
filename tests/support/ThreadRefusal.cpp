// Linked into, or preloaded into, a program by the tests of refused threads: while the file that
// $VELAMO_TEST_REFUSE_THREADS names exists, pthread_create refuses the program's own threads with
// EAGAIN, as a system out of threads does. The program's own are those started through std::thread
// or from a start function outside the system's libraries; the threads of V8, Mesa, OpenAL and
// the other libraries still start, since their failures are not the program's to answer. Linked
// into a sanitized test program, it is called by the sanitizer's wrapper with the sanitizer's own
// start function: every thread of that program is refused.

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using StartFunction = void* (*)(void*);
using Create = int (*)(pthread_t*, const pthread_attr_t*, StartFunction, void*);

bool armed() {
    const char* path = std::getenv("VELAMO_TEST_REFUSE_THREADS");
    return path != nullptr && path[0] != '\0' && access(path, F_OK) == 0;
}

bool startedByTheProgram(StartFunction start) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(start), &info) == 0 || info.dli_fname == nullptr) {
        return true;
    }
    const char* file = info.dli_fname;
    return std::strstr(file, "libstdc++") != nullptr || std::strstr(file, "libasan") != nullptr ||
           std::strstr(file, "libtsan") != nullptr || std::strstr(file, "/lib/x86_64-linux-gnu/") == nullptr;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, StartFunction start, void* argument) {
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (armed() && startedByTheProgram(start)) {
        return EAGAIN;
    }
    return real(thread, attributes, start, argument);
}
