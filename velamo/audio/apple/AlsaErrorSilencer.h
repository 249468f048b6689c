#pragma once

namespace velamo {

// While it lives, the system sound library that OpenAL may use for its output prints none of its
// own error lines (eight of them for every failed open of a missing sound card). OpenAL loads that
// library by itself, so it is reached at run time, and without it this does nothing.
class AlsaErrorSilencer {
public:
    AlsaErrorSilencer();
    ~AlsaErrorSilencer();
    AlsaErrorSilencer(const AlsaErrorSilencer&) = delete;
    AlsaErrorSilencer& operator=(const AlsaErrorSilencer&) = delete;

private:
    using ErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
    using SetErrorHandler = int (*)(ErrorHandler handler);

    void* _library = nullptr;
    SetErrorHandler _setErrorHandler = nullptr;
};

} // namespace velamo
