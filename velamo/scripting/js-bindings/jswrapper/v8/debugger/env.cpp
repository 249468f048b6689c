/*
 * Builds and tears down the debugger's record around one script context. The constructor fills the
 * persistent handles and writes the environment's own address into an embedder-data slot of the
 * context, which is how GetCurrent gets from a bare context back to its environment. Start then
 * makes the process object; it has to run before the agent starts its IO thread, because that path
 * reads a property from process_object().
 */
#include "env.h"

#include "node.h"

#include <v8-object.h>
#include <v8-template.h>

namespace node {

namespace {
// The context's embedder-data slot that names its environment.
constexpr int kContextEmbedderDataIndex = 32;
} // namespace

// Of the host's name table only "_events" is read; the others are not made.
IsolateData::IsolateData(v8::Isolate* isolate, uv_loop_t* eventLoop, uint32_t* zeroFillField)
    : event_loop_(eventLoop), zero_fill_field_(zeroFillField) {
    static const char kEvents[] = "_events";
    // sizeof counts the closing NUL, so 8 - 1 passes the 7 characters of "_events".
    events_string_.Set(isolate, v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(kEvents),
                                                           v8::NewStringType::kInternalized, sizeof(kEvents) - 1)
                                    .ToLocalChecked());
    (void)zero_fill_field_;
}

Environment::Environment(IsolateData* isolateData, v8::Local<v8::Context> context)
    : isolate_(context->GetIsolate()), isolate_data_(isolateData), inspector_agent_(this) {
    context_.Reset(isolate_, context);
    v8::HandleScope handleScope(isolate_);
    v8::Context::Scope contextScope(context);
    set_as_external(v8::External::New(isolate_, this));
    set_binding_cache_object(v8::Object::New(isolate_));
    set_module_load_list_array(v8::Array::New(isolate_));
    AssignToContext(context);
}

Environment::~Environment() {
    v8::HandleScope handleScope(isolate_);
    // Must come before context_.Reset(), since context() reads that handle. An interrupt that runs
    // later then gets null from GetCurrent rather than a dangling pointer.
    context()->SetAlignedPointerInEmbedderData(kContextEmbedderDataIndex, nullptr);
    as_external_.Reset();
    binding_cache_object_.Reset();
    module_load_list_array_.Reset();
    process_object_.Reset();
    context_.Reset();
}

Environment* Environment::GetCurrent(v8::Local<v8::Context> context) {
    // A context that was never assigned may have too few slots: index 32 needs at least 33 fields,
    // and reading beyond them is not allowed.
    if (context->GetNumberOfEmbedderDataFields() <= kContextEmbedderDataIndex) {
        return nullptr;
    }
    return static_cast<Environment*>(context->GetAlignedPointerFromEmbedderData(kContextEmbedderDataIndex));
}

void Environment::AssignToContext(v8::Local<v8::Context> context) {
    context->SetAlignedPointerInEmbedderData(kContextEmbedderDataIndex, this);
}

void Environment::Start(int argc, const char* const* argv, int execArgc, const char* const* execArgv,
                        bool startProfilerIdleNotifier) {
    v8::HandleScope handleScope(isolate_);
    v8::Local<v8::Context> ctx = context();
    v8::Context::Scope contextScope(ctx);
    if (startProfilerIdleNotifier) {
        StartProfilerIdleNotifier();
    }
    v8::Local<v8::FunctionTemplate> processTemplate = v8::FunctionTemplate::New(isolate_);
    processTemplate->SetClassName(OneByteString(isolate_, "process"));
    v8::Local<v8::Object> process =
        processTemplate->GetFunction(ctx).ToLocalChecked()->NewInstance(ctx).ToLocalChecked();
    // Stored first because SetupProcessObject is handed the environment, not the object.
    set_process_object(process);
    SetupProcessObject(this, argc, argv, execArgc, execArgv);
}

} // namespace node
