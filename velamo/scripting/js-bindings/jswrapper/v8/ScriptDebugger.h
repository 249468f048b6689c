#pragma once

#include <v8-context.h>
#include <v8-local-handle.h>

#include <cstdint>
#include <string>

namespace v8 {
class Platform;
}

namespace node {
class IsolateData;
class Environment;
} // namespace node

namespace se {

// The script debugger's services that the engine's start and clean-up drive. The debugger's
// library supplies the implementation; an engine without one runs without a debugger.
class ScriptDebugger {
public:
    struct Options {
        bool waitForConnect = false;
        bool inspectorEnabled = false;
        int port = -1;
        std::string host;
    };

    virtual ~ScriptDebugger() = default;

    // Isolate data on libuv's default loop; the engine owns the result.
    virtual node::IsolateData* createIsolateData(v8::Isolate* isolate) = 0;
    virtual node::Environment* createEnvironment(node::IsolateData* isolateData, v8::Local<v8::Context> context) = 0;
    // Connects the inspector to the context and, when enabled, serves it on the options' address.
    virtual bool startAgent(node::Environment* env, v8::Platform* platform, const std::string& scriptPath,
                            const Options& options) = 0;
    virtual void stopAgent(node::Environment* env) = 0;
    // Any thread, while the environment lives: releases a wait for a client or a pause, for good.
    virtual void requestStop(node::Environment*) {}
    virtual void cleanupHandles(node::Environment* env) = 0;
    virtual void freeEnvironment(node::Environment* env) = 0;
    virtual void freeIsolateData(node::IsolateData* isolateData) = 0;
};

} // namespace se
