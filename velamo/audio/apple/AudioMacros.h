#pragma once

// The audio engine's log lines: "<level>/<file> (<line>): <message>" on standard output, and the
// OpenAL error check that follows state-changing calls. Each source defines LOG_TAG first.

#include <AL/al.h>

namespace velamo {

// Writes one line "<level>/<tag> (<line>): <message>\n" to standard output and flushes. Any thread.
void audioLog(char level, const char* tag, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));

} // namespace velamo

#define ALOGV(fmt, ...) ::velamo::audioLog('V', LOG_TAG, __LINE__, fmt, ##__VA_ARGS__)
#define ALOGD(fmt, ...) ::velamo::audioLog('D', LOG_TAG, __LINE__, fmt, ##__VA_ARGS__)
#define ALOGI(fmt, ...) ::velamo::audioLog('I', LOG_TAG, __LINE__, fmt, ##__VA_ARGS__)
#define ALOGW(fmt, ...) ::velamo::audioLog('W', LOG_TAG, __LINE__, fmt, ##__VA_ARGS__)
#define ALOGE(fmt, ...) ::velamo::audioLog('E', LOG_TAG, __LINE__, fmt, ##__VA_ARGS__)

// Logs "<condition> failed, message: <text>" at level E when the condition holds.
#define BREAK_IF_ERR_LOG(condition, fmt, ...)                                       \
    if (!!(condition)) {                                                            \
        ALOGE("(" #condition ") failed, message: " fmt, ##__VA_ARGS__);             \
        break;                                                                      \
    }

#define CHECK_AL_ERROR_DEBUG()                                                                        \
    do {                                                                                              \
        const ALenum alErrorCode = alGetError();                                                      \
        if (alErrorCode != AL_NO_ERROR) {                                                             \
            ALOGE("OpenAL error 0x%04X in %s %s %d", alErrorCode, __FILE__, __FUNCTION__, __LINE__);  \
        }                                                                                             \
    } while (false)
