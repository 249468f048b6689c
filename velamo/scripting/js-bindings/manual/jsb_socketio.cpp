/*
 * Exposes socket.io clients to script as objects of the class SocketIO. The static connect creates
 * a delegate and a client and wraps the client in a script object; on stores callbacks in the
 * delegate, and fireEventToScript later looks them up by event name. The script object is rooted
 * from connect until the connection closes or fails, so callbacks keep working even if script
 * drops its reference. The finalizer then disconnects and gives up the references still held on
 * the native side.
 */
#include "velamo/scripting/js-bindings/manual/jsb_socketio.h"

#include "velamo/base/EngineScheduler.h"
#include "velamo/base/VLLog.h"
#include "velamo/network/HttpClient.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

using velamo::network::SIOClient;
using velamo::network::SocketIO;

// Set by register_all_socketio, which must run before connect creates an object from it.
// boundClient compares against this same pointer to recognise SocketIO objects.
se::Class* __jsb_SocketIO_class = nullptr;

namespace {

// While no engine scheduler exists (no application), events reach no script.
bool engineRunning() { return velamo::EngineScheduler::get() != nullptr; }

// Null also between an engine cleanup and the next start, when no VM (and no map) exists.
se::Object* scriptObjectOf(SIOClient* client) {
    if (!se::ScriptEngine::getInstance()->isValid()) {
        return nullptr;
    }
    auto it = se::NativePtrToObjectMap::find(client);
    return it != se::NativePtrToObjectMap::end() ? it->second : nullptr;
}

// Gives up one reference, through the autorelease pool when it is the last one.
void dropReference(velamo::Ref* ref) {
    // onClose calls this on the delegate whose method is still running, so the last reference must
    // not delete it on the spot. With a count of 2, a plain release leaves 1 and deletes nothing.
    if (ref->getReferenceCount() == 1) {
        ref->autorelease();
    } else {
        ref->release();
    }
}

} // namespace

// Connecting and plain messages are not forwarded to script from these two methods; named events
// arrive through fireEventToScript.
void JSB_SocketIODelegate::onConnect(SIOClient* /*client*/) {}

void JSB_SocketIODelegate::onMessage(SIOClient* /*client*/, const std::string& /*data*/) {}

// The order matters: the script handler runs while its object is still rooted, then the object
// becomes collectable, and the delegate's own reference goes last. The map is searched again after
// the handler, because script has run in between.
void JSB_SocketIODelegate::onClose(SIOClient* client) {
    velamo::log("JSB SocketIO::SIODelegate->onClose method called from native");
    fireEventToScript(client, "disconnect", "");
    if (se::Object* obj = scriptObjectOf(client)) {
        obj->unroot();
    }
    dropReference(this);
}

// Unroots the script object as onClose does, but keeps the delegate's reference, which only
// onClose and the finalizer give up.
void JSB_SocketIODelegate::onError(SIOClient* client, const std::string& data) {
    velamo::log("JSB SocketIO::SIODelegate->onError method called from native with data: %s", data.c_str());
    fireEventToScript(client, "error", data);
    if (se::Object* obj = scriptObjectOf(client)) {
        obj->unroot();
    }
}

void JSB_SocketIODelegate::fireEventToScript(SIOClient* client, const std::string& eventName,
                                             const std::string& data) {
    velamo::log("JSB SocketIO::SIODelegate->fireEventToScript method called from native with name '%s' data: %s",
                eventName.c_str(), data.c_str());
    // Checked before the script engine is touched, since a client may report an event after the
    // application or the VM has gone.
    if (!engineRunning() || scriptObjectOf(client) == nullptr) {
        return;
    }
    se::ScriptEngine::getInstance()->clearException();
    se::AutoHandleScope scope;
    se::Value arg;
    // Empty data reaches the callback as null, so a disconnect handler is called with null.
    if (data.empty()) {
        arg.setNull();
    } else {
        arg.setString(data);
    }
    // An event without a registered callback is ignored; find is used so that the lookup adds no
    // empty entry.
    auto it = _eventCallbacks.find(eventName);
    if (it != _eventCallbacks.end() && it->second.size() == 2 && it->second[0].isObject() &&
        it->second[0].toObject()->isFunction() && it->second[1].isObject()) {
        // Copies: the callback may replace its own entry while it runs.
        const se::Value callback = it->second[0];
        const se::Value target = it->second[1];
        callback.toObject()->call(se::ValueArray{arg}, target.toObject());
    }
    if (eventName == "disconnect") {
        velamo::log("disconnect ... ");
    }
}

// Keeps one callback per event name: a second call for the same name replaces the first. The
// order, callback then target, is what fireEventToScript reads back as index 0 and 1.
void JSB_SocketIODelegate::addEvent(const std::string& eventName, const se::Value& callback, const se::Value& target) {
    se::ValueArray& entry = _eventCallbacks[eventName];
    entry.clear();
    entry.push_back(callback);
    entry.push_back(target);
    // Ties the callback to the target on the script side too, so that the collector sees it as
    // reachable from there.
    target.toObject()->attachObject(callback.toObject());
}

namespace {

// Returns the client behind this, or null after reporting the error itself, so callers just return
// false. The cast checks nothing at run time; the pointer is used only once the class comparison
// has passed.
SIOClient* boundClient(se::State& s, const char* function) {
    auto* client = static_cast<SIOClient*>(s.nativeThisObject());
    // The class is registered under SocketIO, not SIOClient: check the object's class itself.
    if (client == nullptr || s.thisObject() == nullptr || s.thisObject()->_getClass() != __jsb_SocketIO_class) {
        SE_REPORT_ERROR("%s: no native SocketIO client bound to this", function);
        return nullptr;
    }
    return client;
}

bool reportCount(size_t count, int expected) {
    SE_REPORT_ERROR("Wrong number of arguments: %d, expected: %d", static_cast<int>(count), expected);
    return false;
}

// Gives up what connect retained. The delegate is fetched from the client, so the client's
// reference must be the last to go, and the callbacks are cleared even if the delegate itself
// lives on for a while.
bool SocketIO_finalize(se::State& s) {
    auto* client = static_cast<SIOClient*>(s.nativeThisObject());
    client->disconnect();
    if (auto* delegate = static_cast<JSB_SocketIODelegate*>(client->getDelegate())) {
        delegate->clearEvents();
        dropReference(delegate);
    }
    client->release();
    return true;
}
SE_FINALIZE_ENTRY(SocketIO_finalize)

bool SocketIO_prop_getTag(se::State& s) {
    SIOClient* client = boundClient(s, "SocketIO_prop_getTag");
    if (client == nullptr) {
        return false;
    }
    s.rval().setString(client->getTag());
    return true;
}
SE_GETTER_ENTRY(SocketIO_prop_getTag)

bool SocketIO_prop_setTag(se::State& s) {
    SIOClient* client = boundClient(s, "SocketIO_prop_setTag");
    if (client == nullptr) {
        return false;
    }
    // Other types are refused, not converted: the number 5 is an error, the string "5" is
    // accepted.
    if (s.args().empty() || !s.args()[0].isString()) {
        SE_REPORT_ERROR("the tag must be a string");
        return false;
    }
    client->setTag(s.args()[0].toString().c_str());
    return true;
}
SE_SETTER_ENTRY(SocketIO_prop_setTag)

bool SocketIO_send(se::State& s) {
    if (s.args().size() != 1) {
        return reportCount(s.args().size(), 1);
    }
    SIOClient* client = boundClient(s, "SocketIO_send");
    if (client == nullptr) {
        return false;
    }
    std::string data;
    seval_to_std_string(s.args()[0], &data);
    client->send(data);
    return true;
}
SE_FUNC_ENTRY(SocketIO_send)

bool SocketIO_emit(se::State& s) {
    const se::ValueArray& args = s.args();
    if (args.empty()) {
        return reportCount(0, 2);
    }
    SIOClient* client = boundClient(s, "SocketIO_emit");
    if (client == nullptr) {
        return false;
    }
    std::string eventName;
    std::string payload;
    seval_to_std_string(args[0], &eventName);
    // The payload is optional: a missing, null or undefined second argument sends an empty string.
    if (args.size() >= 2 && !args[1].isNullOrUndefined()) {
        seval_to_std_string(args[1], &payload);
    }
    client->emit(eventName, payload);
    return true;
}
SE_FUNC_ENTRY(SocketIO_emit)

bool SocketIO_disconnect(se::State& s) {
    if (!s.args().empty()) {
        return reportCount(s.args().size(), 0);
    }
    SIOClient* client = boundClient(s, "SocketIO_disconnect");
    if (client == nullptr) {
        return false;
    }
    client->disconnect();
    return true;
}
SE_FUNC_ENTRY(SocketIO_disconnect)

bool SocketIO_on(se::State& s) {
    const se::ValueArray& args = s.args();
    if (args.size() != 2) {
        return reportCount(args.size(), 2);
    }
    SIOClient* client = boundClient(s, "SocketIO_on");
    if (client == nullptr) {
        return false;
    }
    std::string eventName;
    seval_to_std_string(args[0], &eventName);
    velamo::log("JSB SocketIO eventName to: '%s'", eventName.c_str());
    if (!args[1].isObject() || !args[1].toObject()->isFunction()) {
        SE_REPORT_ERROR("the callback of '%s' is not a function", eventName.c_str());
        return false;
    }
    // The cast relies on connect, which gives each client it wraps a JSB_SocketIODelegate. The
    // target is the SocketIO object itself, so the callback runs with it as this.
    static_cast<JSB_SocketIODelegate*>(client->getDelegate())->addEvent(eventName, args[1], se::Value(s.thisObject()));
    return true;
}
SE_FUNC_ENTRY(SocketIO_on)

bool SocketIO_connect(se::State& s) {
    const se::ValueArray& args = s.args();
    velamo::log("JSB SocketIO.connect method called");
    if (args.empty() || args.size() > 3) {
        SE_REPORT_ERROR("JSB SocketIO.connect: Wrong number of arguments");
        return false;
    }
    std::string url;
    std::string caFilePath;
    seval_to_std_string(args[0], &url);
    // The certificate path is always the last argument, and only if it is a string. With (url,
    // options) it stays empty; with (url, options, "ca.pem") it is "ca.pem", and the middle
    // argument is not read.
    if (args.size() == 2 && args[1].isString()) {
        caFilePath = args[1].toString();
    } else if (args.size() == 3 && args[2].isString()) {
        caFilePath = args[2].toString();
    }
    auto* delegate = new JSB_SocketIODelegate();
    velamo::log("Calling native SocketIO.connect method");
    SIOClient* client = SocketIO::connect(url, *delegate, caFilePath);
    if (client == nullptr) {
        // No client took the delegate, so its single reference is given up here.
        delegate->release();
        SE_REPORT_ERROR("SocketIO.connect return nullptr!");
        return false;
    }
    // The client's extra reference belongs to the script object and is released in the finalizer.
    // The delegate now has two: one dropped in onClose, the other in the finalizer.
    client->retain();
    delegate->retain();
    se::Object* obj = se::Object::createObjectWithClass(__jsb_SocketIO_class);
    obj->setPrivateData(client);
    s.rval().setObject(obj);
    // Keeps the object from being collected while the connection is open; undone in onClose or
    // onError.
    obj->root();
    return true;
}
SE_FUNC_ENTRY(SocketIO_connect)

bool SocketIO_close(se::State& s) {
    // Only checks that there are no arguments; an open client is ended by its own disconnect.
    if (!s.args().empty()) {
        return reportCount(s.args().size(), 0);
    }
    return true;
}
SE_FUNC_ENTRY(SocketIO_close)

} // namespace

bool register_all_socketio(se::Object* obj) {
    // No native constructor is given, since usable objects come from connect, which binds a client
    // to them.
    se::Class* cls = se::Class::create("SocketIO", obj, nullptr, nullptr);
    cls->defineFinalizeFunction(SocketIO_finalizeRegistry);
    cls->defineProperty("tag", SocketIO_prop_getTagRegistry, SocketIO_prop_setTagRegistry);
    cls->defineFunction("send", SocketIO_sendRegistry);
    cls->defineFunction("emit", SocketIO_emitRegistry);
    cls->defineFunction("disconnect", SocketIO_disconnectRegistry);
    cls->defineFunction("on", SocketIO_onRegistry);
    cls->install();
    JSBClassType::registerClass<SocketIO>(cls);

    // connect and close are static, so they go on the constructor object, which can be fetched
    // only after install has put it on the global object.
    se::Value ctor;
    if (obj->getProperty("SocketIO", &ctor) && ctor.isObject()) {
        ctor.toObject()->defineFunction("connect", SocketIO_connectRegistry);
        ctor.toObject()->defineFunction("close", SocketIO_closeRegistry);
    }
    __jsb_SocketIO_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
