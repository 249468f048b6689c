/*
 * Keeps the debugger's V8 values alive between calls and hands them out as short-lived locals. An
 * Environment borrows its isolate and its IsolateData, forwards event_loop() and events_string()
 * to the latter, and owns the agent, which keeps a pointer back to it. Code that has only a
 * context reaches both through GetCurrent.
 */
#pragma once

#include "inspector_agent.h"

#include <uv.h>
#include <v8-context.h>
#include <v8-container.h>
#include <v8-external.h>
#include <v8-persistent-handle.h>
#include <v8-primitive.h>

#include <vector>

namespace node {

// Per-isolate record: the names the debugger's environment uses, and the embedder's event loop,
// which the debugger only hands back: its IO thread runs a loop of its own, and nothing runs this one.
class IsolateData {
public:
    IsolateData(v8::Isolate* isolate, uv_loop_t* eventLoop, uint32_t* zeroFillField = nullptr);
    IsolateData(const IsolateData&) = delete;
    IsolateData& operator=(const IsolateData&) = delete;

    uv_loop_t* event_loop() const { return event_loop_; }
    v8::Local<v8::String> events_string(v8::Isolate* isolate) const { return events_string_.Get(isolate); }

private:
    // An Eternal is not released with this record: the string lives as long as the isolate.
    v8::Eternal<v8::String> events_string_;
    uv_loop_t* const event_loop_;
    uint32_t* const zero_fill_field_;
};

// Per-context record around the script context: the hidden process object and the inspector agent.
class Environment {
public:
    // isolateData is borrowed and must outlive the environment, which goes through it for the loop
    // and the event name.
    Environment(IsolateData* isolateData, v8::Local<v8::Context> context);
    ~Environment();
    // The context's slot and the agent both hold this object's address, so a copy would not be the
    // one they point to.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    static Environment* GetCurrent(v8::Local<v8::Context> context);
    void AssignToContext(v8::Local<v8::Context> context);

    void Start(int argc, const char* const* argv, int execArgc, const char* const* execArgv,
               bool startProfilerIdleNotifier);
    void StartProfilerIdleNotifier() {}
    void CleanupHandles() {}

    v8::Isolate* isolate() const { return isolate_; }
    IsolateData* isolate_data() const { return isolate_data_; }
    uv_loop_t* event_loop() const { return isolate_data_->event_loop(); }
    inspector::Agent* inspector_agent() { return &inspector_agent_; }

    // Get makes a new local in the current HandleScope, so the caller must have one open; the
    // other Global getters need the same.
    v8::Local<v8::Context> context() const { return context_.Get(isolate_); }
    v8::Local<v8::External> as_external() const { return as_external_.Get(isolate_); }
    v8::Local<v8::Array> module_load_list_array() const { return module_load_list_array_.Get(isolate_); }
    // Empty until Start has stored the object.
    v8::Local<v8::Object> process_object() const { return process_object_.Get(isolate_); }
    v8::Local<v8::String> events_string() const { return isolate_data_->events_string(isolate_); }

    void set_as_external(v8::Local<v8::External> value) { as_external_.Reset(isolate_, value); }
    void set_binding_cache_object(v8::Local<v8::Object> value) { binding_cache_object_.Reset(isolate_, value); }
    void set_module_load_list_array(v8::Local<v8::Array> value) { module_load_list_array_.Reset(isolate_, value); }
    void set_process_object(v8::Local<v8::Object> value) { process_object_.Reset(isolate_, value); }

private:
    v8::Isolate* const isolate_;
    IsolateData* const isolate_data_;
    v8::Global<v8::External> as_external_;
    v8::Global<v8::Object> binding_cache_object_;
    v8::Global<v8::Context> context_;
    v8::Global<v8::Array> module_load_list_array_;
    v8::Global<v8::Object> process_object_;
    // Declared last, so isolate_ and isolate_data_ are set when it is built. The handles are still
    // empty then, so the agent's constructor can keep the pointer but not use the context.
    inspector::Agent inspector_agent_;
};

} // namespace node
