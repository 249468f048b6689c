#pragma once

// The binding wrapper forms: each macro defines NAME##Registry, the function given to the engine,
// around the binding function NAME (bool NAME(se::State&)).

#include "Utils.h"

#include <cstdio>

// Located error report: "[ERROR] (file, line): message\n" on standard error.
#define SE_REPORT_ERROR(fmt, ...)                                                                 \
    do {                                                                                          \
        std::fprintf(stderr, "[ERROR] (%s, %d): " fmt "\n", __FILE__, __LINE__, ##__VA_ARGS__); \
        std::fflush(stderr);                                                                      \
    } while (0)

// Precondition report: "jsb: ERROR: File %s: Line: %d, Function: %s\n", then the message as it is.
#define SE_PRECONDITION_ERROR(message)                                                                  \
    do {                                                                                                \
        std::fprintf(stderr, "jsb: ERROR: File %s: Line: %d, Function: %s\n", __FILE__, __LINE__, __FUNCTION__); \
        std::fflush(stderr);                                                                            \
        std::fprintf(stderr, "%s", message);                                                            \
        std::fflush(stderr);                                                                            \
    } while (0)

#define SE_DECLARE_FUNC_ENTRY(funcName) void funcName##Registry(const v8::FunctionCallbackInfo<v8::Value>& v8args)

#define SE_FUNC_ENTRY(funcName)                                                        \
    void funcName##Registry(const v8::FunctionCallbackInfo<v8::Value>& v8args) {       \
        se::internal::invokeFunction(v8args, funcName, #funcName, __FILE__, __LINE__); \
    }

// For functions that never read their receiver (the WebGL context's): no receiver lookup per call.
#define SE_FUNC_ENTRY_WITHOUT_THIS(funcName)                                                        \
    void funcName##Registry(const v8::FunctionCallbackInfo<v8::Value>& v8args) {                    \
        se::internal::invokeFunctionWithoutThis(v8args, funcName, #funcName, __FILE__, __LINE__);   \
    }

#define SE_GETTER_ENTRY(funcName)                                                                  \
    void funcName##Registry(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info) { \
        (void)name;                                                                                \
        se::internal::invokeGetter(info, funcName, #funcName, __FILE__, __LINE__);                 \
    }

#define SE_SETTER_ENTRY(funcName)                                                                   \
    void funcName##Registry(v8::Local<v8::Name> name, v8::Local<v8::Value> value,                    \
                            const v8::PropertyCallbackInfo<void>& info) {                            \
        (void)name;                                                                                 \
        se::internal::invokeSetter(value, info, funcName, #funcName, __FILE__, __LINE__);           \
    }

// cls names the class global read at call time; finalizeFuncName is the class's finalize binding.
#define SE_CTOR_ENTRY(funcName, cls, finalizeFuncName)                                             \
    void funcName##Registry(const v8::FunctionCallbackInfo<v8::Value>& v8args) {                   \
        se::internal::invokeConstructor(v8args, funcName, cls, finalizeFuncName##Registry, #funcName, \
                                        __FILE__, __LINE__);                                       \
    }

#define SE_FINALIZE_ENTRY(funcName)                                                     \
    void funcName##Registry(void* nativeThisObject) {                                   \
        se::internal::invokeFinalizer(nativeThisObject, funcName, #funcName, __FILE__, __LINE__); \
    }
