/*
 * Forwards the engine's debugger calls to the embedded node inspector and keeps no state between
 * them: the caller holds the isolate data and environment pointers made here and passes them back.
 * Isolate data comes first, since an environment is built on it, and the agent is reached through
 * that environment.
 */
#include "InspectorScriptDebugger.h"

#include "node.h"

namespace se {

node::IsolateData* InspectorScriptDebugger::createIsolateData(v8::Isolate* isolate) {
    // Uses libuv's process-wide default loop, shared with any other code that calls
    // uv_default_loop().
    return node::CreateIsolateData(isolate, uv_default_loop());
}

node::Environment* InspectorScriptDebugger::createEnvironment(node::IsolateData* isolateData,
                                                              v8::Local<v8::Context> context) {
    // Both argument lists are empty: a zero count with a null array.
    return node::CreateEnvironment(isolateData, context, 0, nullptr, 0, nullptr);
}

bool InspectorScriptDebugger::startAgent(node::Environment* env, v8::Platform* platform, const std::string& scriptPath,
                                         const Options& options) {
    node::DebugOptions debugOptions;
    debugOptions.set_wait_for_connect(options.waitForConnect);
    debugOptions.set_inspector_enabled(options.inspectorEnabled);
    debugOptions.set_port(options.port);
    debugOptions.set_host_name(options.host);
    // The agent's own result is returned, so a failed start reaches the caller.
    return env->inspector_agent()->Start(platform, scriptPath.c_str(), debugOptions);
}

void InspectorScriptDebugger::stopAgent(node::Environment* env) { env->inspector_agent()->Stop(); }

void InspectorScriptDebugger::requestStop(node::Environment* env) { env->inspector_agent()->RequestStop(); }

void InspectorScriptDebugger::cleanupHandles(node::Environment* env) { env->CleanupHandles(); }

void InspectorScriptDebugger::freeEnvironment(node::Environment* env) { node::FreeEnvironment(env); }

void InspectorScriptDebugger::freeIsolateData(node::IsolateData* isolateData) { node::FreeIsolateData(isolateData); }

} // namespace se
