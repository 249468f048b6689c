/*
 * Creates and frees the per-isolate and per-context data of the embedded Node layer and fills the
 * script-visible process object. CreateEnvironment enters the context and starts the Environment
 * with the program's arguments, while SetupProcessObject builds the properties through small
 * helpers that treat a failed definition as fatal. The create functions return plain pointers that
 * the caller gives back to the matching free function.
 */
#include "node.h"

#include <v8-array-buffer.h>
#include <v8-initialization.h>
#include <v8-object.h>
#include <v8-template.h>

#include <signal.h>

namespace node {

namespace {

constexpr const char kVersion[] = "JSB2.0";

// Reads the title from the system on each access, so changes made outside the script show up. A
// failed query, for example a title too long for the buffer, yields an empty string.
void ProcessTitleGetter(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
    char buffer[512];
    if (uv_get_process_title(buffer, sizeof(buffer)) != 0) {
        buffer[0] = '\0';
    }
    info.GetReturnValue().Set(
        v8::String::NewFromUtf8(info.GetIsolate(), buffer, v8::NewStringType::kNormal).ToLocalChecked());
}

void ProcessTitleSetter(v8::Local<v8::Name>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info) {
    Utf8Value title(info.GetIsolate(), value);
    uv_set_process_title(*title);
}

// Decodes UTF-8, which command-line arguments may contain. ToLocalChecked ends the process if V8
// cannot create the string.
v8::Local<v8::String> Text(v8::Isolate* isolate, const char* text) {
    return v8::String::NewFromUtf8(isolate, text, v8::NewStringType::kNormal).ToLocalChecked();
}

// Only the property is fixed, not an object stored in it, so versions and release can be attached
// first and filled afterwards. The extra attributes are combined by OR: ReadOnly (1) with DontEnum
// (2) gives 3, which also hides the name from enumeration. Check makes a failed definition fatal.
void DefineReadOnly(v8::Local<v8::Context> context, v8::Local<v8::Object> target, const char* name,
                    v8::Local<v8::Value> value, int extra = v8::None) {
    v8::Isolate* isolate = context->GetIsolate();
    target
        ->DefineOwnProperty(context, OneByteString(isolate, name), value,
                            static_cast<v8::PropertyAttribute>(v8::ReadOnly | extra))
        .Check();
}

v8::Local<v8::Array> StringArray(v8::Local<v8::Context> context, int count, const char* const* texts) {
    v8::Isolate* isolate = context->GetIsolate();
    v8::Local<v8::Array> array = v8::Array::New(isolate, count);
    for (int i = 0; i < count; ++i) {
        array->Set(context, static_cast<uint32_t>(i), Text(isolate, texts[i])).Check();
    }
    return array;
}

} // namespace

IsolateData* CreateIsolateData(v8::Isolate* isolate, uv_loop_t* loop) { return new IsolateData(isolate, loop, nullptr); }

void FreeIsolateData(IsolateData* isolateData) { delete isolateData; }

Environment* CreateEnvironment(IsolateData* isolateData, v8::Local<v8::Context> context, int argc,
                               const char* const* argv, int execArgc, const char* const* execArgv) {
    // Start works with V8 handles, so a handle scope must be open and the context entered before
    // it is called.
    v8::Isolate* isolate = context->GetIsolate();
    v8::HandleScope handleScope(isolate);
    v8::Context::Scope contextScope(context);
    auto* env = new Environment(isolateData, context);
    env->Start(argc, argv, execArgc, execArgv, false);
    return env;
}

// Takes back the pointer returned by CreateEnvironment; null is accepted, since delete ignores it.
void FreeEnvironment(Environment* env) { delete env; }

void SetupProcessObject(Environment* env, int argc, const char* const* argv, int execArgc,
                        const char* const* execArgv) {
    v8::Isolate* isolate = env->isolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = env->context();
    v8::Local<v8::Object> process = env->process_object();

    CHECK(process
              ->SetAccessor(context, OneByteString(isolate, "title"), ProcessTitleGetter, ProcessTitleSetter,
                            env->as_external())
              .FromJust());
    DefineReadOnly(context, process, "version", OneByteString(isolate, kVersion));
    DefineReadOnly(context, process, "moduleLoadList", env->module_load_list_array());

    v8::Local<v8::Object> versions = v8::Object::New(isolate);
    DefineReadOnly(context, process, "versions", versions);
    DefineReadOnly(context, versions, "http_parser", OneByteString(isolate, "2.7.0"));
    DefineReadOnly(context, versions, "node", OneByteString(isolate, kVersion + 1));
    DefineReadOnly(context, versions, "v8", OneByteString(isolate, v8::V8::GetVersion()));
    DefineReadOnly(context, versions, "uv", OneByteString(isolate, uv_version_string()));
    std::fprintf(stdout, "libuv version: %s\n", uv_version_string());
    std::fflush(stdout);

    v8::Local<v8::Object> promiseRejectEvent = v8::Object::New(isolate);
    DefineReadOnly(context, process, "_promiseRejectEvent", promiseRejectEvent, v8::DontEnum);
    // These numbers match V8's PromiseRejectEvent, where 0 is a rejection without a handler and 1
    // a handler added later, so script can compare them with the event value directly.
    DefineReadOnly(context, promiseRejectEvent, "unhandled", v8::Integer::New(isolate, 0));
    DefineReadOnly(context, promiseRejectEvent, "handled", v8::Integer::New(isolate, 1));

    DefineReadOnly(context, process, "arch", OneByteString(isolate, "x64"));
    DefineReadOnly(context, process, "platform", OneByteString(isolate, "macOS"));
    v8::Local<v8::Object> release = v8::Object::New(isolate);
    DefineReadOnly(context, process, "release", release);
    DefineReadOnly(context, release, "name", OneByteString(isolate, "node"));

    // Set creates ordinary writable properties, so unlike version these two arrays can be replaced
    // by script.
    process->Set(context, OneByteString(isolate, "argv"), StringArray(context, argc, argv)).Check();
    process->Set(context, OneByteString(isolate, "execArgv"), StringArray(context, execArgc, execArgv)).Check();

    v8::Local<v8::Object> events = v8::Object::New(isolate);
    // Without a prototype, looking up an event called "constructor" or "toString" finds nothing
    // inherited from Object.prototype and sees only what was stored.
    CHECK(events->SetPrototype(context, v8::Null(isolate)).FromJust());
    process->Set(context, env->events_string(), events).Check();
}

// Finds the Environment through the context in which the receiver was created, so a receiver
// without one is fatal. That context is entered first because the overload taking an Environment
// checks that it is current.
v8::MaybeLocal<v8::Value> MakeCallback(v8::Isolate* isolate, v8::Local<v8::Object> receiver,
                                       v8::Local<v8::Function> callback, int argc, v8::Local<v8::Value>* argv,
                                       async_context asyncContext) {
    v8::EscapableHandleScope scope(isolate);
    v8::Local<v8::Context> context = receiver->GetCreationContext().ToLocalChecked();
    Environment* env = Environment::GetCurrent(context);
    v8::Context::Scope contextScope(env->context());
    v8::MaybeLocal<v8::Value> result = MakeCallback(env, receiver, callback, argc, argv, asyncContext);
    v8::Local<v8::Value> value;
    // An empty result stays empty. A value has to be escaped, or its handle would die with the
    // scope opened above.
    return result.ToLocal(&value) ? scope.Escape(value) : v8::MaybeLocal<v8::Value>();
}

v8::MaybeLocal<v8::Value> MakeCallback(Environment* env, v8::Local<v8::Value>, v8::Local<v8::Function>, int,
                                       v8::Local<v8::Value>*, async_context) {
    CHECK_EQ(env->context(), env->isolate()->GetCurrentContext());
    return v8::MaybeLocal<v8::Value>();
}

} // namespace node

// Installs a process-wide handler, replacing the previous one for that signal. With resetHandler
// the default action returns after the first delivery, so a second signal is not caught. The full
// mask holds back other blockable signals while the handler runs. SIGKILL and SIGSTOP cannot be
// handled and fail the check.
void RegisterSignalHandler(int signal, void (*handler)(int signal), bool resetHandler) {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    action.sa_flags = resetHandler ? SA_RESETHAND : 0;
    sigfillset(&action.sa_mask);
    CHECK_EQ(sigaction(signal, &action, nullptr), 0);
}
