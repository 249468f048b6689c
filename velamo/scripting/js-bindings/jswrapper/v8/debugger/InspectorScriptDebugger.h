/*
 * Implements the engine's debugger interface without any fields of its own. What the two create
 * methods return goes back to the matching free methods, and the agent calls work on an
 * environment made earlier. The node header is needed by the source file, not here.
 */
#pragma once

#include "velamo/scripting/js-bindings/jswrapper/v8/ScriptDebugger.h"

namespace se {

// The script debugger served to DevTools clients over TCP; install it with ScriptEngine::setDebugger.
class InspectorScriptDebugger final : public ScriptDebugger {
public:
    node::IsolateData* createIsolateData(v8::Isolate* isolate) override;
    node::Environment* createEnvironment(node::IsolateData* isolateData, v8::Local<v8::Context> context) override;
    bool startAgent(node::Environment* env, v8::Platform* platform, const std::string& scriptPath,
                    const Options& options) override;
    void stopAgent(node::Environment* env) override;
    void requestStop(node::Environment* env) override;
    void cleanupHandles(node::Environment* env) override;
    void freeEnvironment(node::Environment* env) override;
    void freeIsolateData(node::IsolateData* isolateData) override;
};

} // namespace se
