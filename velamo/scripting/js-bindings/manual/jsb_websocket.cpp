/*
 * Puts a script class WebSocket on the given object and ties each script object to a native socket
 * and a delegate. The constructor checks its arguments, starts the connection and leaves two
 * references on socket and delegate alike: one for the script object, returned by the finalizer,
 * and one for the connection, returned by onClose. Script calls reach the socket through
 * boundWebSocket; notifications come back through the delegate, whose dispatch calls the script
 * object's handler property. Until the first error or close an explicit root keeps the script
 * object alive, so a connection nobody references still delivers its events.
 */
#include "velamo/scripting/js-bindings/manual/jsb_websocket.h"

#include "shim/foundation/HttpToken.h"
#include "velamo/base/EngineScheduler.h"
#include "velamo/network/HttpClient.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

using velamo::network::WebSocket;

se::Class* __jsb_WebSocket_class = nullptr;

namespace {

// While no engine scheduler exists (no application), notifications do nothing at all.
bool engineRunning() { return velamo::EngineScheduler::get() != nullptr; }

// Between an engine cleanup and the next start there is no VM: no script object can be reached.
bool vmRunning() { return se::ScriptEngine::getInstance()->isValid(); }

// Looks the object up by its native pointer at each event, so a socket whose object is no longer
// in the map yields null and the callers drop the event.
se::Object* scriptObjectOf(WebSocket* ws) {
    auto it = se::NativePtrToObjectMap::find(ws);
    return it != se::NativePtrToObjectMap::end() ? it->second : nullptr;
}

} // namespace

JSB_WebSocketDelegate::~JSB_WebSocketDelegate() = default;

void JSB_WebSocketDelegate::setJSDelegate(const se::Value& jsDelegate) {
    assert(jsDelegate.isObject());
    _jsDelegate = jsDelegate;
}

void JSB_WebSocketDelegate::attachOnce(se::Object* global) {
    // The second test matters for a close() made after the close event: _jsDelegate is undefined
    // by then, and an attachment made so late would never be detached, as closeScriptObject has
    // already run.
    if (!_attached && _jsDelegate.isObject()) {
        _attached = global->attachObject(_jsDelegate.toObject());
    }
}

void JSB_WebSocketDelegate::giveUpExplicitRoot(se::Object* obj) {
    // Both onError and closeScriptObject come here, and a close may follow an error; the flag lets
    // the constructor's single root() be answered by a single unroot().
    if (_explicitRootHeld) {
        _explicitRootHeld = false;
        obj->unroot();
    }
}

void JSB_WebSocketDelegate::dispatch(WebSocket* ws, const char* type, const char* handler,
                                     const WebSocket::Data* data) {
    if (!_jsDelegate.isObject()) {
        return;
    }
    se::HandleObject event(se::Object::createPlainObject());
    event->setProperty("type", se::Value(type));
    se::Value target;
    native_ptr_to_seval(ws, &target);
    event->setProperty("target", target);
    se::Value func;
    // The handler is looked up at each event, so a script may set or replace it at any time
    // before; a missing one is logged and the event is dropped.
    if (!_jsDelegate.toObject()->getProperty(handler, &func) || !func.isObject() || !func.toObject()->isFunction()) {
        SE_REPORT_ERROR("Can't get %s function!", handler);
        return;
    }
    if (data != nullptr) {
        if (data->isBinary) {
            se::HandleObject buffer(se::Object::createArrayBufferObject(data->bytes, static_cast<size_t>(data->len)));
            event->setProperty("data", se::Value(buffer));
        } else {
            // The whole text, zero characters included: len counts a terminating zero.
            const size_t length = data->len > 0 ? static_cast<size_t>(data->len - 1) : 0;
            // A text of "abc" has len 4 and passes on 3 characters; an empty one has len 1 and
            // passes on 0. The test on len keeps a len of 0 from becoming -1 and then a huge
            // size_t.
            event->setProperty("data", se::Value(std::string(data->bytes, length)));
        }
    }
    func.toObject()->call(se::ValueArray{se::Value(event)}, _jsDelegate.toObject());
}

void JSB_WebSocketDelegate::onOpen(WebSocket* ws) {
    if (!engineRunning() || !vmRunning()) {
        return;
    }
    se::ScriptEngine::getInstance()->clearException();
    se::AutoHandleScope scope;
    if (se::Object* obj = scriptObjectOf(ws)) {
        // Set before the handler runs, so that onopen already reads the negotiated subprotocol;
        // from construction until here the property is an empty string.
        obj->setProperty("protocol", se::Value(ws->getProtocol()));
        dispatch(ws, "open", "onopen", nullptr);
    }
}

void JSB_WebSocketDelegate::onMessage(WebSocket* ws, const WebSocket::Data& data) {
    if (!engineRunning() || !vmRunning()) {
        return;
    }
    se::ScriptEngine::getInstance()->clearException();
    se::AutoHandleScope scope;
    if (scriptObjectOf(ws) != nullptr) {
        dispatch(ws, "message", "onmessage", &data);
    }
}

void JSB_WebSocketDelegate::onError(WebSocket* ws, const WebSocket::ErrorCode& /*error*/) {
    if (!engineRunning() || !vmRunning()) {
        return;
    }
    se::ScriptEngine::getInstance()->clearException();
    se::AutoHandleScope scope;
    if (se::Object* obj = scriptObjectOf(ws)) {
        // Handler first, root second: the root is there to keep the object alive up to and through
        // its first error handler.
        dispatch(ws, "error", "onerror", nullptr);
        giveUpExplicitRoot(obj);
    }
}

void JSB_WebSocketDelegate::onClose(WebSocket* ws) {
    if (!engineRunning()) {
        return;
    }
    if (vmRunning()) {
        closeScriptObject(ws);
    }
    // These are the references the constructor added for the connection. They are due even with no
    // VM, because only the script half of a close needs one.
    ws->release();
    release(); // the last step: it may free this delegate
}

void JSB_WebSocketDelegate::closeScriptObject(WebSocket* ws) {
    se::ScriptEngine::getInstance()->clearException();
    se::AutoHandleScope scope;
    if (se::Object* obj = scriptObjectOf(ws)) {
        // This has to precede setUndefined below: dispatch returns at once when _jsDelegate is no
        // longer an object, and onclose would never be called.
        dispatch(ws, "close", "onclose", nullptr);
        giveUpExplicitRoot(obj);
        if (_attached) {
            _attached = false;
            se::ScriptEngine::getInstance()->getGlobalObject()->detachObject(obj);
        }
        // No event follows a close: the object becomes collectable and its finalizer frees the rest.
        _jsDelegate.setUndefined();
    }
}

namespace {

WebSocket* boundWebSocket(se::State& s, const char* function) {
    auto* ws = static_cast<WebSocket*>(s.nativeThisObject());
    // The cast proves nothing about the type, and a script can borrow a method for another
    // receiver, as in send.call(other). The bound type is therefore checked before ws is handed
    // out; on null the error is already reported and callers just return false.
    if (ws == nullptr || s.thisObject() == nullptr || !se::internal::boundAsType<WebSocket*>(s.thisObject())) {
        SE_REPORT_ERROR("%s: no native WebSocket bound to this", function);
        return nullptr;
    }
    return ws;
}

// The protocols argument: a string is one entry, an array gives the text of each readable element.
bool readProtocols(const se::Value& arg, std::vector<std::string>* protocols) {
    if (arg.isString()) {
        protocols->push_back(arg.toString());
        return true;
    }
    // Neither a string nor an array, such as undefined or a number: the argument counts as no
    // protocols and construction goes on.
    if (!arg.isObject() || !arg.toObject()->isArray()) {
        return true;
    }
    uint32_t length = 0;
    if (!arg.toObject()->getArrayLength(&length)) {
        SE_PRECONDITION_ERROR("getArrayLength failed!");
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        std::string text;
        if (arg.toObject()->getArrayElement(i, &element) && seval_to_std_string(element, &text)) {
            protocols->push_back(text);
        }
    }
    return true;
}

// A browser compares subprotocols as they are written: "x" and "X" are two.
bool hasRepeated(std::vector<std::string> protocols) {
    // Sorting brings equal entries together, so comparing neighbours is enough: b, a, b becomes a,
    // b, b. The vector is taken by value, which leaves the caller's list in the script's order for
    // init.
    std::sort(protocols.begin(), protocols.end());
    return std::adjacent_find(protocols.begin(), protocols.end()) != protocols.end();
}

// What a browser throws for an argument it refuses; false.
bool refuseConstruction(const char* message) {
    SE_REPORT_ERROR("%s", message);
    se::ScriptEngine::getInstance()->throwSyntaxError(message);
    return false;
}

bool WebSocket_constructor(se::State& s) {
    const se::ValueArray& args = s.args();
    const int argc = static_cast<int>(args.size());
    if (argc < 1 || argc > 3) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting 1<= and <=3", argc);
        return false;
    }
    std::string url;
    seval_to_std_string(args[0], &url);
    std::vector<std::string> protocols;
    std::string caFilePath;
    if (argc >= 2 && !readProtocols(args[1], &protocols)) {
        return false;
    }
    // Each one becomes handshake header text; the script's text itself is not echoed into the log.
    if (!std::all_of(protocols.begin(), protocols.end(), shim::isHttpToken)) {
        return refuseConstruction("Failed to construct 'WebSocket': a subprotocol is not an HTTP token.");
    }
    if (hasRepeated(protocols)) {
        return refuseConstruction("Failed to construct 'WebSocket': a subprotocol is repeated.");
    }
    if (argc == 3) {
        seval_to_std_string(args[2], &caFilePath);
    }
    auto* ws = new WebSocket();
    auto* delegate = new JSB_WebSocketDelegate();
    // init gets null when the script gave no protocols argument, and a possibly empty list when it
    // gave one. On failure both creation references are dropped; the private data is not set yet,
    // so the script object never points at the released socket.
    if (!ws->init(*delegate, url, argc >= 2 ? &protocols : nullptr, caFilePath)) {
        ws->release();
        delegate->release();
        SE_REPORT_ERROR("WebSocket init failed!");
        return false;
    }
    se::Object* obj = s.thisObject();
    delegate->setJSDelegate(se::Value(obj, true));
    // With these, a finalizer that runs before the close arrives cannot free the socket or the
    // delegate under the pending onClose.
    ws->retain();
    delegate->retain();
    obj->setProperty("url", args[0]);
    obj->setProperty("URL", args[0]);
    obj->setProperty("protocol", se::Value(""));
    obj->setPrivateData(ws);
    // The root and the flag set below belong together, since giveUpExplicitRoot unroots only when
    // the flag is set.
    obj->root();
    delegate->holdExplicitRoot();
    return true;
}

bool WebSocket_finalize(se::State& s) {
    auto* ws = static_cast<WebSocket*>(s.nativeThisObject());
    // An object finalized while its connection is not yet closed starts the close itself; no
    // handler is called for it any more.
    if (ws->getReadyState() != WebSocket::ReadyState::CLOSED) {
        ws->closeAsync();
    }
    if (auto* delegate = static_cast<JSB_WebSocketDelegate*>(ws->getDelegate())) {
        // The delegate may outlive this call through the connection's reference, so its script
        // value is cleared here and not left to its destructor. All this comes before ws is
        // released, because the delegate is read from ws.
        delegate->forgetScriptObject();
        delegate->release();
    }
    if (ws->getReferenceCount() == 1) {
        ws->autorelease();
    } else {
        ws->release();
    }
    return true;
}
SE_FINALIZE_ENTRY(WebSocket_finalize)
SE_CTOR_ENTRY(WebSocket_constructor, __jsb_WebSocket_class, WebSocket_finalize)

bool WebSocket_send(se::State& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 1) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting 1", static_cast<int>(args.size()));
        return false;
    }
    WebSocket* ws = boundWebSocket(s, "WebSocket_send");
    if (ws == nullptr) {
        return false;
    }
    if (args[0].isString()) {
        ws->send(args[0].toString());
        return true;
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    se::Object* obj = args[0].isObject() ? args[0].toObject() : nullptr;
    if (obj != nullptr && obj->isArrayBuffer()) {
        obj->getArrayBufferData(&bytes, &length);
    } else if (obj != nullptr && obj->isTypedArray()) {
        obj->getTypedArrayData(&bytes, &length);
    } else {
        SE_REPORT_ERROR("data type to be sent is unsupported.");
        return false;
    }
    // send takes an unsigned int, and a cast of 4294967296 would give 0. The largest length let
    // through is 4294967295, so exactly 4 GiB is refused too.
    if (length > UINT32_MAX) {
        SE_REPORT_ERROR("data to be sent is larger than 4 GiB.");
        return false;
    }
    ws->send(bytes, static_cast<unsigned int>(length));
    return true;
}
SE_FUNC_ENTRY(WebSocket_send)

bool WebSocket_close(se::State& s) {
    const se::ValueArray& args = s.args();
    WebSocket* ws = boundWebSocket(s, "WebSocket_close");
    if (ws == nullptr) {
        return false;
    }
    // Unfit arguments are refused before anything is closed. A lone number goes with the text
    // no_reason, a lone string with the code 1005, so closeAsync gets both parts whenever the
    // script gives either.
    if (args.empty()) {
        ws->closeAsync();
    } else if (args.size() == 1 && args[0].isNumber()) {
        int32_t code = 0;
        seval_to_int32(args[0], &code);
        ws->closeAsync(code, "no_reason");
    } else if (args.size() == 1 && args[0].isString()) {
        ws->closeAsync(1005, args[0].toString());
    } else if (args.size() == 2 && args[0].isNumber() && args[1].isString()) {
        int32_t code = 0;
        seval_to_int32(args[0], &code);
        ws->closeAsync(code, args[1].toString());
    } else {
        SE_REPORT_ERROR("wrong arguments: expecting none, a code, a reason, or a code and a reason");
        return false;
    }
    // Keeps the object alive until its close arrives, whatever the script holds.
    if (auto* delegate = static_cast<JSB_WebSocketDelegate*>(ws->getDelegate())) {
        delegate->attachOnce(se::ScriptEngine::getInstance()->getGlobalObject());
    }
    return true;
}
SE_FUNC_ENTRY(WebSocket_close)

// A getter of the bound WebSocket: `read` sets the value from it.
template <typename Read>
bool readWebSocket(se::State& s, const char* function, Read read) {
    WebSocket* ws = boundWebSocket(s, function);
    if (ws == nullptr) {
        return false;
    }
    read(*ws, s.rval());
    return true;
}

// The enum's numeric value goes out unchanged, so the enumerators have to agree with the constants
// defined below: 0 CONNECTING, 1 OPEN, 2 CLOSING, 3 CLOSED.
bool WebSocket_getReadyState(se::State& s) {
    return readWebSocket(s, "WebSocket_getReadyState", [](WebSocket& ws, se::Value& v) {
        v.setInt32(static_cast<int32_t>(ws.getReadyState()));
    });
}
SE_GETTER_ENTRY(WebSocket_getReadyState)

bool WebSocket_getBufferedAmount(se::State& s) {
    return readWebSocket(s, "WebSocket_getBufferedAmount", [](WebSocket& ws, se::Value& v) {
        v.setUint32(static_cast<uint32_t>(ws.getBufferedAmount()));
    });
}
SE_GETTER_ENTRY(WebSocket_getBufferedAmount)

bool WebSocket_getExtensions(se::State& s) {
    return readWebSocket(s, "WebSocket_getExtensions",
                         [](WebSocket& ws, se::Value& v) { v.setString(ws.getExtensions()); });
}
SE_GETTER_ENTRY(WebSocket_getExtensions)

#define WEBSOCKET_CONSTANT(NAME, VALUE)   \
    bool Websocket_##NAME(se::State& s) { \
        s.rval().setInt32(VALUE);         \
        return true;                      \
    }                                     \
    SE_GETTER_ENTRY(Websocket_##NAME)

WEBSOCKET_CONSTANT(CONNECTING, 0)
WEBSOCKET_CONSTANT(OPEN, 1)
WEBSOCKET_CONSTANT(CLOSING, 2)
WEBSOCKET_CONSTANT(CLOSED, 3)

} // namespace

bool register_all_websocket(se::Object* obj) {
    se::Class* cls = se::Class::create("WebSocket", obj, nullptr, WebSocket_constructorRegistry);
    cls->defineFinalizeFunction(WebSocket_finalizeRegistry);
    cls->defineFunction("send", WebSocket_sendRegistry);
    cls->defineFunction("close", WebSocket_closeRegistry);
    cls->defineProperty("readyState", WebSocket_getReadyStateRegistry, nullptr);
    cls->defineProperty("bufferedAmount", WebSocket_getBufferedAmountRegistry, nullptr);
    cls->defineProperty("extensions", WebSocket_getExtensionsRegistry, nullptr);
    cls->install();

    // The constants read no native object: plain accessors on the prototype itself (so any receiver,
    // the prototype included, reads them) and on the constructor.
    se::Value ctor;
    // The constructor is read back from obj, which works only after install() has put it there; if
    // it is missing, the loop skips the null and the prototype still gets its constants.
    obj->getProperty("WebSocket", &ctor);
    for (se::Object* holder : {cls->getProto(), ctor.isObject() ? ctor.toObject() : nullptr}) {
        if (holder != nullptr) {
            holder->defineProperty("CONNECTING", Websocket_CONNECTINGRegistry, nullptr);
            holder->defineProperty("CLOSING", Websocket_CLOSINGRegistry, nullptr);
            holder->defineProperty("OPEN", Websocket_OPENRegistry, nullptr);
            holder->defineProperty("CLOSED", Websocket_CLOSEDRegistry, nullptr);
        }
    }
    JSBClassType::registerClass<WebSocket>(cls);
    __jsb_WebSocket_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
