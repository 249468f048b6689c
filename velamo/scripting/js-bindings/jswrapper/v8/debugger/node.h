#pragma once

#include "env.h"
#include "util.h"

#include <v8-function.h>

namespace node {

struct async_context {
    double async_id;
    double trigger_async_id;
};

// Creation and release of the debugger's records; the script engine owns what they return.
IsolateData* CreateIsolateData(v8::Isolate* isolate, uv_loop_t* loop);
void FreeIsolateData(IsolateData* isolateData);
Environment* CreateEnvironment(IsolateData* isolateData, v8::Local<v8::Context> context, int argc,
                               const char* const* argv, int execArgc, const char* const* execArgv);
void FreeEnvironment(Environment* env);

void SetupProcessObject(Environment* env, int argc, const char* const* argv, int execArgc,
                        const char* const* execArgv);

// Never calls the function: nothing in this runtime has an async hook to run it under.
v8::MaybeLocal<v8::Value> MakeCallback(v8::Isolate* isolate, v8::Local<v8::Object> receiver,
                                       v8::Local<v8::Function> callback, int argc, v8::Local<v8::Value>* argv,
                                       async_context asyncContext);
v8::MaybeLocal<v8::Value> MakeCallback(Environment* env, v8::Local<v8::Value> receiver,
                                       v8::Local<v8::Function> callback, int argc, v8::Local<v8::Value>* argv,
                                       async_context asyncContext);

} // namespace node

void RegisterSignalHandler(int signal, void (*handler)(int signal), bool resetHandler = false);
