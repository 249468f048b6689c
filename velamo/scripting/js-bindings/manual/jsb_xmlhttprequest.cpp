/*
 * Backs the script class XMLHttpRequest with a native request object, which the constructor
 * creates and the finalizer releases. The constructor also wires the native callbacks to the
 * script object's handler properties and roots that object from the start of a transfer to its
 * end. Methods and getters that need the native object fetch it from `this`, fail with a report
 * when there is none, and then convert arguments or results. The response getter chooses its
 * conversion by response type; apart from text, nothing is delivered before the request is done.
 */
#include "jsb_xmlhttprequest.h"

#include "XMLHttpRequest.h"
#include "network/HugePages.h"
#include "shim/foundation/HttpToken.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_binding_thunks.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <v8.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

se::Class* __jsb_XMLHttpRequest_class = nullptr;

namespace {

using ResponseType = XMLHttpRequest::ResponseType;

// Read both ways: the responseType setter searches by name, the getter by enumerator. Each name
// and each enumerator must therefore appear once; a type missing here can neither be set nor
// reported.
const std::pair<const char*, ResponseType> kResponseTypes[] = {
    {"text", ResponseType::STRING},
    {"arraybuffer", ResponseType::ARRAY_BUFFER},
    {"document", ResponseType::DOCUMENT},
    {"json", ResponseType::JSON},
};

// A new ArrayBuffer holding a copy of the bytes; null when none can be made. Large copies are made
// in memory of our own on huge pages and handed to the engine without a second copy.
se::Object* arrayBufferCopy(const std::vector<char>& bytes) {
    // 4 << 20 is 4194304 bytes: a body of 4194303 takes the short path below, one of 4194304 the
    // huge-page path. An empty body is small too, so malloc is never asked for zero bytes.
    constexpr size_t kLarge = size_t(4) << 20;
    if (bytes.size() < kLarge) {
        return se::Object::createArrayBufferObject(bytes.data(), bytes.size());
    }
    void* copy = std::malloc(bytes.size());
    if (copy == nullptr) {
        return nullptr;
    }
    // The advice has to come before memcpy: pages are assigned on first write, and once the copy
    // has touched them ordinary pages may already be in place.
    velamo::network::adviseHugePages(copy, bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    // V8 calls the deleter when the store is no longer used, so its free answers the malloc above
    // and nothing else may free the copy. The lambda captures nothing because V8 takes a plain
    // function pointer.
    std::unique_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(
        copy, bytes.size(), [](void* data, size_t, void*) { std::free(data); }, nullptr);
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    return se::Object::_createJSObject(nullptr, v8::ArrayBuffer::New(isolate, std::move(store)));
}

// A new ArrayBuffer over a private view of the block's bytes: each read its own copy, made by the
// kernel page by page only where the script writes. A copy when no view can be mapped.
se::Object* arrayBufferView(const velamo::network::BodyBlock& block) {
    void* view = block.mapView();
    if (view == nullptr) {
        // Without a view the bytes are copied, provided the block has an address for them;
        // otherwise the null result makes the response read null.
        return block.data() != nullptr ? se::Object::createArrayBufferObject(block.data(), block.size()) : nullptr;
    }
    // The mapping passes to V8 here and is undone by the deleter, not by the block. The length
    // given is the one unmapView later receives, so it has to be the size of the block that was
    // mapped.
    std::unique_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(
        view, block.size(), [](void* data, size_t length, void*) { velamo::network::BodyBlock::unmapView(data, length); },
        nullptr);
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    return se::Object::_createJSObject(nullptr, v8::ArrayBuffer::New(isolate, std::move(store)));
}

// Calls the script object's handler property `name` (own or inherited) when it is a function.
std::function<void()> handlerCall(se::Object* object, const char* name) {
    // A counted reference on the wrapper, no root: the wrapper stays valid, the object collectable.
    se::Value self(object);
    // The handler is fetched at each call, so scripts may set or replace it after construction;
    // one that is missing or not a function is passed over in silence. `name` is captured as a
    // bare pointer, so callers have to pass text that lasts, as the string literals in the
    // constructor do.
    return [self, name]() {
        se::AutoHandleScope scope;
        se::Object* target = self.toObject();
        se::Value handler;
        if (target->getProperty(name, &handler) && handler.isObject() && handler.toObject()->isFunction()) {
            handler.toObject()->call(se::EmptyValueArray, target);
        }
    };
}

// One root per transfer: a sent object nobody references lives until its transfer has ended.
void rootWhileTransferring(XMLHttpRequest* xhr, se::Object* object) {
    se::Value self(object);
    // The hooks have to fire in pairs: a start without its end would keep the object rooted after
    // the transfer, an end without its start would give up a root nobody took.
    xhr->onTransferStart = [self]() { self.toObject()->root(); };
    xhr->onTransferEnd = [self]() { self.toObject()->unroot(); };
}

XMLHttpRequest* nativeOf(se::State& s, const char* name) {
    return jsb::nativeThisOrReport<XMLHttpRequest>(s, {name, __FILE__, __LINE__});
}

} // namespace

// For use at the top of a method whose parameter is named s: it declares the local xhr and makes
// the enclosing method return false when there is none. It ends in a block, hence no semicolon
// after it.
#define XHR_NATIVE(NAME)                              \
    XMLHttpRequest* xhr = nativeOf(s, NAME);          \
    if (xhr == nullptr) {                             \
        return false;                                 \
    }

static bool XMLHttpRequest_finalize(se::State& s) {
    auto* xhr = static_cast<XMLHttpRequest*>(s.nativeThisObject());
    std::printf("XMLHttpRequest_finalize, %p ... \n", static_cast<void*>(xhr));
    std::fflush(stdout);
    // A count of 1 means that the script object holds the last reference; autorelease then puts
    // the destruction off instead of running it inside the finalizer.
    if (xhr->getReferenceCount() == 1) {
        xhr->autorelease();
    } else {
        xhr->release();
    }
    return true;
}
SE_FINALIZE_ENTRY(XMLHttpRequest_finalize)

static bool XMLHttpRequest_constructor(se::State& s) {
    se::Object* object = s.thisObject();
    auto* xhr = new XMLHttpRequest();
    // The creation reference passes to the script object and is the one the finalizer gives back,
    // so no retain is needed.
    object->setPrivateData(xhr);
    // The callbacks are in place before the script gets the object, so an early open or send
    // cannot miss one.
    xhr->onloadstart = handlerCall(object, "onloadstart");
    xhr->onload = handlerCall(object, "onload");
    xhr->onloadend = handlerCall(object, "onloadend");
    xhr->onreadystatechange = handlerCall(object, "onreadystatechange");
    xhr->onabort = handlerCall(object, "onabort");
    xhr->onerror = handlerCall(object, "onerror");
    xhr->ontimeout = handlerCall(object, "ontimeout");
    rootWhileTransferring(xhr, object);
    return true;
}
SE_CTOR_ENTRY(XMLHttpRequest_constructor, __jsb_XMLHttpRequest_class, XMLHttpRequest_finalize)

// The first two arguments as texts (any value, as seval_to_std_string writes it); false, reported,
// with fewer than two.
static bool twoTexts(const se::State& s, std::string* first, std::string* second) {
    const se::ValueArray& args = s.args();
    if (args.size() < 2) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting >=2", static_cast<int>(args.size()));
        return false;
    }
    seval_to_std_string(args[0], first);
    seval_to_std_string(args[1], second);
    return true;
}

static bool XMLHttpRequest_open(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_open")
    std::string method;
    std::string url;
    // Extra arguments are ignored: open("GET", url, false) is read as open("GET", url), and the
    // third one has no effect.
    if (!twoTexts(s, &method, &url)) {
        return false;
    }
    s.rval().setBoolean(xhr->open(method, url));
    return true;
}
SE_FUNC_ENTRY(XMLHttpRequest_open)

static bool XMLHttpRequest_abort(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_abort")
    xhr->abort();
    return true;
}
SE_FUNC_ENTRY(XMLHttpRequest_abort)

static bool XMLHttpRequest_send(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_send")
    const se::ValueArray& args = s.args();
    if (args.empty() || args[0].isNullOrUndefined()) {
        xhr->send();
        return true;
    }
    const se::Value& body = args[0];
    if (body.isString()) {
        xhr->sendString(body.toString());
        return true;
    }
    if (body.isObject()) {
        se::Object* object = body.toObject();
        uint8_t* bytes = nullptr;
        size_t length = 0;
        if (object->isTypedArray()) {
            object->getTypedArrayData(&bytes, &length);
        } else if (object->isArrayBuffer()) {
            object->getArrayBufferData(&bytes, &length);
        } else {
            SE_REPORT_ERROR("args[0] isn't a typed array or an array buffer");
            return false;
        }
        // The pointer reaches into memory the script still owns and may change once this call
        // returns, so the bytes are copied into Data before the request gets them.
        velamo::Data data;
        data.copy(bytes, static_cast<int64_t>(length));
        xhr->sendBinary(data);
        return true;
    }
    SE_REPORT_ERROR("args[0] type: %s isn't supported!", body.isBoolean() ? "boolean" : "number");
    return false;
}
SE_FUNC_ENTRY(XMLHttpRequest_send)

static bool XMLHttpRequest_setRequestHeader(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_setRequestHeader")
    std::string name;
    std::string value;
    if (!twoTexts(s, &name, &value)) {
        return false;
    }
    // A header line is built from both: a name that is not a token, or a value with a line break or
    // NUL, would write other header lines (or another request) on the wire. Neither is echoed.
    if (!shim::isHttpToken(name) || value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        // A value made of a, CR, LF, X: b lands here, the search stopping at index 1. The explicit
        // length 3 in that search is needed: built from the bare literal, the set would end at its
        // NUL, and a NUL in the value would pass.
        const char* message = "Failed to execute 'setRequestHeader' on 'XMLHttpRequest': invalid header name or value.";
        SE_REPORT_ERROR("%s", message);
        se::ScriptEngine::getInstance()->throwSyntaxError(message);
        return false;
    }
    xhr->setRequestHeader(name, value);
    return true;
}
SE_FUNC_ENTRY(XMLHttpRequest_setRequestHeader)

static bool XMLHttpRequest_getAllResponseHeaders(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_getAllResponseHeaders")
    s.rval().setString(xhr->getAllResponseHeaders());
    return true;
}
SE_FUNC_ENTRY(XMLHttpRequest_getAllResponseHeaders)

static bool XMLHttpRequest_getResonpseHeader(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_getResonpseHeader")
    const se::ValueArray& args = s.args();
    if (args.empty()) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting > 0", static_cast<int>(args.size()));
        return false;
    }
    std::string name;
    seval_to_std_string(args[0], &name);
    s.rval().setString(xhr->getResonpseHeader(name));
    return true;
}
SE_FUNC_ENTRY(XMLHttpRequest_getResonpseHeader)

static bool XMLHttpRequest_overrideMimeType(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_overrideMimeType")
    const se::ValueArray& args = s.args();
    // An argument that is missing or not a string is ignored without an error, and nothing is
    // overridden.
    if (!args.empty() && args[0].isString()) {
        xhr->overrideMimeType(args[0].toString());
    }
    return true;
}
SE_FUNC_ENTRY(XMLHttpRequest_overrideMimeType)

// Getters that only convert what the native object answers.
#define XHR_BIND_GETTER(NAME, FN)                                                                        \
    static bool NAME(se::State& s) { return jsb::callMethod<FN>(s, {#NAME, __FILE__, __LINE__}); }      \
    SE_GETTER_ENTRY(NAME)

static int32_t readyStateOf(XMLHttpRequest* xhr) { return static_cast<int32_t>(xhr->getReadyState()); }
static uint32_t statusOf(XMLHttpRequest* xhr) { return xhr->getStatus(); }

XHR_BIND_GETTER(XMLHttpRequest_getMIMEType, &XMLHttpRequest::getMimeType)
XHR_BIND_GETTER(XMLHttpRequest_getReadyState, &readyStateOf)
XHR_BIND_GETTER(XMLHttpRequest_getStatus, &statusOf)
XHR_BIND_GETTER(XMLHttpRequest_getStatusText, &XMLHttpRequest::getStatusText)
XHR_BIND_GETTER(XMLHttpRequest_getResponseText, &XMLHttpRequest::getResponseText)

static bool XMLHttpRequest_getResponseXML(se::State& s) {
    s.rval().setNull();
    return true;
}
SE_GETTER_ENTRY(XMLHttpRequest_getResponseXML)

static bool XMLHttpRequest_getResponse(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_getResponse")
    const ResponseType type = xhr->getResponseType();
    // Text is the one type readable before DONE: a script gets whatever getResponseText answers at
    // that moment. This test therefore has to stay ahead of the state test below.
    if (type == ResponseType::STRING) {
        s.rval().setString(xhr->getResponseText());
        return true;
    }
    if (xhr->getReadyState() != XMLHttpRequest::ReadyState::DONE) {
        s.rval().setNull();
        return true;
    }
    if (type == ResponseType::JSON) {
        // A body that does not parse reads null; the parser's exception goes no further.
        se::internal::prepareForScript();
        v8::TryCatch tryCatch(v8::Isolate::GetCurrent());
        // Nothing is cached here: each read parses the text anew, so two reads of the response
        // give two distinct objects.
        se::HandleObject parsed(se::Object::createJSONObject(xhr->getResponseText()));
        if (parsed.isEmpty()) {
            s.rval().setNull();
        } else {
            s.rval().setObject(parsed.get());
        }
        return true;
    }
    if (type == ResponseType::ARRAY_BUFFER) {
        const velamo::network::BodyBlock* block = xhr->getResponseBlock();
        // A body held in a block is mapped, otherwise the byte vector is copied. Both helpers can
        // return null, for instance when malloc fails, and the script then reads null instead of
        // getting an error. Every read makes a new buffer, so a script that wants to keep its
        // changes has to hold on to the one it wrote to.
        se::HandleObject buffer(block != nullptr ? arrayBufferView(*block) : arrayBufferCopy(xhr->getResponseData()));
        if (buffer.isEmpty()) {
            s.rval().setNull();
        } else {
            s.rval().setObject(buffer.get());
        }
        return true;
    }
    SE_PRECONDITION_ERROR("Invalid response type");
    return false;
}
SE_GETTER_ENTRY(XMLHttpRequest_getResponse)

static bool XMLHttpRequest_getTimeout(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_getTimeout")
    s.rval().setUlong(xhr->getTimeout());
    return true;
}
SE_GETTER_ENTRY(XMLHttpRequest_getTimeout)

static bool XMLHttpRequest_setTimeout(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_setTimeout")
    const se::ValueArray& args = s.args();
    unsigned long milliseconds = 0;
    if (args.empty() || !seval_to_ulong(args[0], &milliseconds)) {
        SE_PRECONDITION_ERROR("args[0] isn't a number");
        return false;
    }
    // Only a warning: 10 is printed as too small and is still set, and so is 0.
    if (milliseconds < 50) {
        std::fprintf(stderr,
                     "The timeout value (%lu ms) is too small, please note that timeout unit is milliseconds!",
                     milliseconds);
        std::fflush(stderr);
    }
    xhr->setTimeout(milliseconds);
    return true;
}
SE_SETTER_ENTRY(XMLHttpRequest_setTimeout)

static bool XMLHttpRequest_getResponseType(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_getResponseType")
    for (const auto& entry : kResponseTypes) {
        if (entry.second == xhr->getResponseType()) {
            s.rval().setString(entry.first);
        }
    }
    return true;
}
SE_GETTER_ENTRY(XMLHttpRequest_getResponseType)

static bool XMLHttpRequest_setResponseType(se::State& s) {
    XHR_NATIVE("XMLHttpRequest_setResponseType")
    std::string name;
    if (!s.args().empty()) {
        seval_to_std_string(s.args()[0], &name);
    }
    for (const auto& entry : kResponseTypes) {
        // An exact, case-sensitive comparison: json is accepted, while JSON is refused with a
        // report and the type set before stays in force.
        if (name == entry.first) {
            xhr->setResponseType(entry.second);
            return true;
        }
    }
    SE_PRECONDITION_ERROR("The response type isn't supported!");
    return false;
}
SE_SETTER_ENTRY(XMLHttpRequest_setResponseType)

static bool XMLHttpRequest_getWithCredentials(se::State&) {
    // Only a notice is printed and the return value is left untouched; the property is registered
    // without a setter.
    std::printf("XMLHttpRequest.withCredentials isn't implemented on JSB!");
    std::fflush(stdout);
    return true;
}
SE_GETTER_ENTRY(XMLHttpRequest_getWithCredentials)

bool register_all_xmlhttprequest(se::Object* global) {
    se::Class* cls = se::Class::create("XMLHttpRequest", global, nullptr, XMLHttpRequest_constructorRegistry);
    cls->defineFinalizeFunction(XMLHttpRequest_finalizeRegistry);
    cls->defineFunction("open", XMLHttpRequest_openRegistry);
    cls->defineFunction("abort", XMLHttpRequest_abortRegistry);
    cls->defineFunction("send", XMLHttpRequest_sendRegistry);
    cls->defineFunction("setRequestHeader", XMLHttpRequest_setRequestHeaderRegistry);
    cls->defineFunction("getAllResponseHeaders", XMLHttpRequest_getAllResponseHeadersRegistry);
    cls->defineFunction("getResponseHeader", XMLHttpRequest_getResonpseHeaderRegistry);
    cls->defineFunction("overrideMimeType", XMLHttpRequest_overrideMimeTypeRegistry);
    cls->defineProperty("__mimeType", XMLHttpRequest_getMIMETypeRegistry, nullptr);
    cls->defineProperty("readyState", XMLHttpRequest_getReadyStateRegistry, nullptr);
    cls->defineProperty("status", XMLHttpRequest_getStatusRegistry, nullptr);
    cls->defineProperty("statusText", XMLHttpRequest_getStatusTextRegistry, nullptr);
    cls->defineProperty("responseText", XMLHttpRequest_getResponseTextRegistry, nullptr);
    cls->defineProperty("responseXML", XMLHttpRequest_getResponseXMLRegistry, nullptr);
    cls->defineProperty("response", XMLHttpRequest_getResponseRegistry, nullptr);
    // timeout and responseType are the only properties here with a setter; the others pass null in
    // its place.
    cls->defineProperty("timeout", XMLHttpRequest_getTimeoutRegistry, XMLHttpRequest_setTimeoutRegistry);
    cls->defineProperty("responseType", XMLHttpRequest_getResponseTypeRegistry, XMLHttpRequest_setResponseTypeRegistry);
    cls->defineProperty("withCredentials", XMLHttpRequest_getWithCredentialsRegistry, nullptr);
    cls->install();
    JSBClassType::registerClass<XMLHttpRequest>(cls);
    __jsb_XMLHttpRequest_class = cls;
    return true;
}
