// A test tool, not part of the product: starts the script engine with a few test classes and runs
// the JS files named on the command line.
//
//   se_test_runner [--cycles N] [--trace-hooks] FILE...
//
// Exit code: 0 when every file ran to its end in every cycle, 1 when one did not, 2 on bad usage,
// 3 when native objects outlived the engine clean-up.

#include "ScriptTestRunner.h"
#include "base/VLLog.h"
#include "base/VLRef.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// ---- native test types ---------------------------------------------------------------------

class TestRefNative : public velamo::Ref {
public:
    // Counts TestRefChildNative objects too, because their construction runs this base
    // constructor. main() reads it after each cycle, when it must be back at 0.
    static int live;
    TestRefNative() { ++live; }
    ~TestRefNative() override { --live; }
    double value = 0;
};
int TestRefNative::live = 0;

// Adds no members. It exists to have a runtime type of its own, which isChild() tests with
// dynamic_cast and which is registered with a script class of its own.
class TestRefChildNative : public TestRefNative {};

// Has no reference count, so nothing in the object says who owns it. Ownership is recorded outside
// it: a pointer listed in se::NonRefNativePtrCreatedByCtorMap belongs to its script object, and
// one that is absent belongs to native code.
struct TestPlainNative {
    static int live;
    // Counts finalizer runs, not deletions, so it also rises for a native that the finalizer
    // leaves alone. It is not reset between cycles.
    static int finalized;
    TestPlainNative() { ++live; }
    ~TestPlainNative() { --live; }
    double value = 0;
};
int TestPlainNative::live = 0;
int TestPlainNative::finalized = 0;

// Owned by native code and handed to scripts: never deleted by a finalizer.
TestPlainNative* sharedPlain() {
    // Created on the first call and never entered in NonRefNativePtrCreatedByCtorMap, which is
    // what keeps the finalizer from deleting it. It counts as one in TestPlainNative::live until
    // main() deletes it.
    static TestPlainNative* shared = new TestPlainNative();
    return shared;
}

// Overwritten by every TestRef or TestRefChild finalizer, so it holds what the latest one saw. It
// stays false until the first such finalizer runs.
bool g_gcFlagSeenInFinalizer = false;

// These pointers are filled in by the js_register_test_* functions. They stand ahead of the
// constructors because SE_CTOR_ENTRY names the class variable, and the TestRef prototype is needed
// again to register TestRefChild.
se::Class* g_jsb_test_TestRef_class = nullptr;
se::Object* g_jsb_test_TestRef_proto = nullptr;
se::Class* g_jsb_test_TestRefChild_class = nullptr;
se::Object* g_jsb_test_TestRefChild_proto = nullptr;
se::Class* g_jsb_test_TestPlain_class = nullptr;
se::Object* g_jsb_test_TestPlain_proto = nullptr;

// The cast is unchecked: the caller must name the type that the constructor or binding stored. The
// result is null when the object has no native, which the methods that read a value test for.
template <typename T>
T* nativeThis(se::State& s) {
    return static_cast<T*>(s.nativeThisObject());
}

// On a missing or non-number argument it returns false and leaves *out as it was. The constructors
// rely on this to keep the default value, while the methods treat it as a failed call.
bool numberArg(se::State& s, size_t index, double* out) {
    if (s.args().size() <= index || !s.args()[index].isNumber()) {
        return false;
    }
    *out = s.args()[index].toNumber();
    return true;
}

// ---- TestRef: a velamo::Ref-derived native class --------------------------------------------

bool js_test_TestRef_finalize(se::State& s) {
    // The flag is read inside the finalizer because it describes the engine's state at this
    // moment. A script can only ask for it later, through gcFlagSeenInFinalizer().
    g_gcFlagSeenInFinalizer = se::ScriptEngine::getInstance()->isGarbageCollecting();
    // Gives up the binding's single reference. The native is destroyed only if nobody else holds
    // one, so native code that retained it can keep using it after the script object is gone.
    nativeThis<TestRefNative>(s)->release();
    return true;
}
SE_FINALIZE_ENTRY(js_test_TestRef_finalize)

bool js_test_TestRef_constructor(se::State& s) {
    // "fail" makes the constructor fail before it binds anything.
    if (!s.args().empty() && s.args()[0].isString() && s.args()[0].toString() == "fail") {
        // Leaves before the allocation, so a failed construction adds nothing to the live count
        // and leaves no native to release.
        return false;
    }
    auto* native = new TestRefNative();
    // The result is ignored on purpose: without a number as first argument, value stays 0 and
    // construction still succeeds.
    numberArg(s, 0, &native->value);
    // There is no retain here: the reference that came with new passes to the script object, and
    // the one release() in the finalizer balances it. An extra retain would keep the native alive
    // past the engine clean-up.
    s.thisObject()->setPrivateData(native);
    return true;
}
SE_CTOR_ENTRY(js_test_TestRef_constructor, g_jsb_test_TestRef_class, js_test_TestRef_finalize)

bool js_test_TestRef_add(se::State& s) {
    auto* native = nativeThis<TestRefNative>(s);
    double n = 0;
    // Both checks come before the change, so a call with a bad argument fails and leaves the value
    // as it was. With value 2, add(3) stores and returns 5.
    if (native == nullptr || !numberArg(s, 0, &n)) {
        return false;
    }
    native->value += n;
    s.rval().setNumber(native->value);
    return true;
}
SE_FUNC_ENTRY(js_test_TestRef_add)

bool js_test_TestRef_get_value(se::State& s) {
    auto* native = nativeThis<TestRefNative>(s);
    if (native == nullptr) {
        return false;
    }
    s.rval().setNumber(native->value);
    return true;
}
SE_GETTER_ENTRY(js_test_TestRef_get_value)

bool js_test_TestRef_set_value(se::State& s) {
    auto* native = nativeThis<TestRefNative>(s);
    double n = 0;
    if (native == nullptr || !numberArg(s, 0, &n)) {
        return false;
    }
    native->value = n;
    return true;
}
SE_SETTER_ENTRY(js_test_TestRef_set_value)

bool js_test_TestRef_liveCount(se::State& s) {
    s.rval().setInt32(TestRefNative::live);
    return true;
}
SE_FUNC_ENTRY(js_test_TestRef_liveCount)

bool js_test_TestRef_referenceCount(se::State& s) {
    auto* native = nativeThis<TestRefNative>(s);
    if (native == nullptr) {
        return false;
    }
    s.rval().setUint32(native->getReferenceCount());
    return true;
}
SE_FUNC_ENTRY(js_test_TestRef_referenceCount)

bool js_test_TestRefChild_constructor(se::State& s) {
    // Arguments are ignored, so value starts at 0 even for a call with a number; a script sets it
    // through the inherited property.
    auto* native = new TestRefChildNative();
    s.thisObject()->setPrivateData(native);
    return true;
}
// The parent's finalizer serves here as well: it releases through TestRefNative, whose destructor
// is virtual, so the child is destroyed correctly.
SE_CTOR_ENTRY(js_test_TestRefChild_constructor, g_jsb_test_TestRefChild_class, js_test_TestRef_finalize)

bool js_test_TestRefChild_isChild(se::State& s) {
    // An object without a native gives false instead of a failed call, since dynamic_cast of a
    // null pointer is null.
    s.rval().setBoolean(dynamic_cast<TestRefChildNative*>(nativeThis<TestRefNative>(s)) != nullptr);
    return true;
}
SE_FUNC_ENTRY(js_test_TestRefChild_isChild)

// ---- TestPlain: a native class not derived from velamo::Ref ----------------------------------

bool js_test_TestPlain_finalize(se::State& s) {
    auto* native = nativeThis<TestPlainNative>(s);
    ++TestPlainNative::finalized;
    // Presence in the map decides ownership. Natives from the constructor or bindPlain() are found
    // and deleted, while the shared one is not found and survives. The entry goes before the
    // object, since a stale entry would make a later native at the same address look owned by its
    // script object.
    auto it = se::NonRefNativePtrCreatedByCtorMap::find(native);
    if (it != se::NonRefNativePtrCreatedByCtorMap::end()) {
        se::NonRefNativePtrCreatedByCtorMap::erase(it);
        delete native;
    }
    return true;
}
SE_FINALIZE_ENTRY(js_test_TestPlain_finalize)

bool js_test_TestPlain_constructor(se::State& s) {
    auto* native = new TestPlainNative();
    numberArg(s, 0, &native->value);
    s.thisObject()->setPrivateData(native);
    // Without this entry the finalizer would take the native for one owned elsewhere and leave it
    // alive, and main() would end with exit code 3.
    se::NonRefNativePtrCreatedByCtorMap::emplace(native);
    return true;
}
SE_CTOR_ENTRY(js_test_TestPlain_constructor, g_jsb_test_TestPlain_class, js_test_TestPlain_finalize)

bool js_test_TestPlain_get_value(se::State& s) {
    auto* native = nativeThis<TestPlainNative>(s);
    if (native == nullptr) {
        return false;
    }
    s.rval().setNumber(native->value);
    return true;
}
SE_GETTER_ENTRY(js_test_TestPlain_get_value)

bool js_test_TestPlain_double(se::State& s) {
    auto* native = nativeThis<TestPlainNative>(s);
    if (native == nullptr) {
        return false;
    }
    // The stored value itself changes, so repeated calls build on each other: from 3, the first
    // call returns 6 and the second 12.
    native->value *= 2;
    s.rval().setNumber(native->value);
    return true;
}
SE_FUNC_ENTRY(js_test_TestPlain_double)

bool js_test_TestPlain_liveCount(se::State& s) {
    s.rval().setInt32(TestPlainNative::live);
    return true;
}
SE_FUNC_ENTRY(js_test_TestPlain_liveCount)

bool js_test_TestPlain_finalizedCount(se::State& s) {
    s.rval().setInt32(TestPlainNative::finalized);
    return true;
}
SE_FUNC_ENTRY(js_test_TestPlain_finalizedCount)

bool js_register_test_TestRef(se::Object* ns) {
    se::Class* cls = se::Class::create("TestRef", ns, nullptr, js_test_TestRef_constructorRegistry);
    cls->defineFunction("add", js_test_TestRef_addRegistry);
    cls->defineFunction("referenceCount", js_test_TestRef_referenceCountRegistry);
    cls->defineProperty("value", js_test_TestRef_get_valueRegistry, js_test_TestRef_set_valueRegistry);
    cls->defineStaticFunction("liveCount", js_test_TestRef_liveCountRegistry);
    cls->defineFinalizeFunction(js_test_TestRef_finalizeRegistry);
    // The members and the finalizer are declared on the class before install(), and the prototype
    // is fetched after it. Put new members above this line.
    cls->install();
    JSBClassType::registerClass<TestRefNative>(cls);
    g_jsb_test_TestRef_proto = cls->getProto();
    g_jsb_test_TestRef_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// Must run after js_register_test_TestRef in the same engine start, because it takes that class's
// prototype as parent. This is how child objects get add(), referenceCount() and value.
bool js_register_test_TestRefChild(se::Object* ns) {
    se::Class* cls =
        se::Class::create("TestRefChild", ns, g_jsb_test_TestRef_proto, js_test_TestRefChild_constructorRegistry);
    cls->defineFunction("isChild", js_test_TestRefChild_isChildRegistry);
    cls->defineFinalizeFunction(js_test_TestRef_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<TestRefChildNative>(cls);
    g_jsb_test_TestRefChild_proto = cls->getProto();
    g_jsb_test_TestRefChild_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

bool js_register_test_TestPlain(se::Object* ns) {
    se::Class* cls = se::Class::create("TestPlain", ns, nullptr, js_test_TestPlain_constructorRegistry);
    cls->defineFunction("double", js_test_TestPlain_doubleRegistry);
    // The null setter gives scripts no way to assign value; after construction only double()
    // changes it.
    cls->defineProperty("value", js_test_TestPlain_get_valueRegistry, nullptr);
    cls->defineStaticFunction("liveCount", js_test_TestPlain_liveCountRegistry);
    cls->defineStaticFunction("finalizedCount", js_test_TestPlain_finalizedCountRegistry);
    cls->defineFinalizeFunction(js_test_TestPlain_finalizeRegistry);
    cls->install();
    JSBClassType::registerClass<TestPlainNative>(cls);
    g_jsb_test_TestPlain_proto = cls->getProto();
    g_jsb_test_TestPlain_class = cls;
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

// ---- testing: engine introspection for the scripts --------------------------------------------

bool js_testing_liveObjects(se::State& s) {
    // The -1 tells a map that does not exist from one that is empty, which gives 0.
    s.rval().setInt32(se::__objectMap != nullptr ? static_cast<int32_t>(se::__objectMap->size()) : -1);
    return true;
}
SE_FUNC_ENTRY(js_testing_liveObjects)

bool js_testing_boundCount(se::State& s) {
    s.rval().setInt32(static_cast<int32_t>(se::NativePtrToObjectMap::size()));
    return true;
}
SE_FUNC_ENTRY(js_testing_boundCount)

bool js_testing_invocationCount(se::State& s) {
    s.rval().setUint32(__jsbInvocationCount);
    return true;
}
SE_FUNC_ENTRY(js_testing_invocationCount)

bool js_testing_gcFlagSeenInFinalizer(se::State& s) {
    s.rval().setBoolean(g_gcFlagSeenInFinalizer);
    return true;
}
SE_FUNC_ENTRY(js_testing_gcFlagSeenInFinalizer)

// Binds a new TestPlain native to the given script object, as a binding would for a plain object.
bool js_testing_bindPlain(se::State& s) {
    if (s.args().empty() || !s.args()[0].isObject()) {
        return false;
    }
    auto* native = new TestPlainNative();
    se::Object* target = s.args()[0].toObject();
    // A plain object has no class to supply a finalizer, so it is set on the object itself. It is
    // the TestPlain one, which deletes the native only if it is in the ownership map.
    target->_setFinalizeCallback(js_test_TestPlain_finalizeRegistry);
    target->incRef(); // the binding's reference
    // When the object refuses the native, the reference and the allocation are both undone, and
    // the script gets false as a result and not a failed call. The ownership entry is made only
    // after success, so this path has none to remove.
    if (!target->setPrivateData(native)) {
        target->decRef();
        delete native;
        s.rval().setBoolean(false);
        return true;
    }
    se::NonRefNativePtrCreatedByCtorMap::emplace(native);
    s.rval().setBoolean(true);
    return true;
}
SE_FUNC_ENTRY(js_testing_bindPlain)

// The value of the plain native bound to the object (through its holder), or undefined.
bool js_testing_boundValue(se::State& s) {
    if (s.args().empty() || !s.args()[0].isObject()) {
        return false;
    }
    // The cast assumes a TestPlainNative, so scripts must not pass an object bound to a TestRef.
    // With nothing bound, the return value is left unset and the script sees undefined.
    auto* native = static_cast<TestPlainNative*>(s.args()[0].toObject()->getPrivateData());
    if (native != nullptr) {
        s.rval().setNumber(native->value);
    }
    return true;
}
SE_FUNC_ENTRY(js_testing_boundValue)

// Returns its argument after a trip through se::Value.
bool js_testing_echo(se::State& s) {
    if (!s.args().empty()) {
        s.rval() = s.args()[0];
    }
    return true;
}
SE_FUNC_ENTRY(js_testing_echo)

// The byte length of a string argument as native code received it.
bool js_testing_nativeLength(se::State& s) {
    if (s.args().empty() || !s.args()[0].isString()) {
        return false;
    }
    // size() also counts bytes after an embedded NUL, so a text cut short at a NUL on its way into
    // native code would show up as a smaller number.
    s.rval().setNumber(static_cast<double>(s.args()[0].toString().size()));
    return true;
}
SE_FUNC_ENTRY(js_testing_nativeLength)

bool js_testing_textWithNul(se::State& s) {
    // The explicit length 3 is needed: built from the literal alone, the string would end at the
    // NUL and hold just "a".
    s.rval().setString(std::string("a\0b", 3));
    return true;
}
SE_FUNC_ENTRY(js_testing_textWithNul)

// A native text longer than any script string.
bool js_testing_hugeText(se::State& s) {
    // One character past V8's limit, so V8 cannot make a string of it and the engine's handling of
    // that refusal is exercised. On a 64-bit build this allocates about half a GiB.
    s.rval().setString(std::string(static_cast<size_t>(v8::String::kMaxLength) + 1, 'x'));
    return true;
}
SE_FUNC_ENTRY(js_testing_hugeText)

bool js_testing_typeOf(se::State& s) {
    // Indexed by the numeric value of the argument's type, so the order must match the enumeration
    // behind getType(). A type added there needs a name here, or the index runs past the end of
    // the array.
    static const char* names[] = {"undefined", "null", "number", "boolean", "string", "object"};
    s.rval().setString(s.args().empty() ? "none" : names[static_cast<int>(s.args()[0].getType())]);
    return true;
}
SE_FUNC_ENTRY(js_testing_typeOf)

// Whether two arguments arrived as the same se::Object.
bool js_testing_sameWrapper(se::State& s) {
    const auto& args = s.args();
    // Compares the wrapper pointers, not the script values: passing one script object twice gives
    // true only if the engine maps it to a single se::Object.
    s.rval().setBoolean(args.size() == 2 && args[0].isObject() && args[1].isObject() &&
                        args[0].toObject() == args[1].toObject());
    return true;
}
SE_FUNC_ENTRY(js_testing_sameWrapper)

bool js_testing_attach(se::State& s) {
    const auto& args = s.args();
    if (args.size() != 2 || !args[0].isObject() || !args[1].isObject()) {
        return false;
    }
    s.rval().setBoolean(args[0].toObject()->attachObject(args[1].toObject()));
    return true;
}
SE_FUNC_ENTRY(js_testing_attach)

bool js_testing_fails(se::State&) { return false; }
SE_FUNC_ENTRY(js_testing_fails)

bool js_testing_evalString(se::State& s) {
    if (s.args().empty() || !s.args()[0].isString()) {
        return false;
    }
    const std::string& source = s.args()[0].toString();
    se::Value result;
    const char* name = s.args().size() > 1 && s.args()[1].isString() ? s.args()[1].toString().c_str() : nullptr;
    const bool ok = se::ScriptEngine::getInstance()->evalString(source.c_str(), -1, &result, name);
    // A script that fails to evaluate yields false as an ordinary result, so the calling test can
    // carry on and check it. The value the script produced is dropped.
    s.rval().setBoolean(ok);
    return true;
}
SE_FUNC_ENTRY(js_testing_evalString)

bool js_testing_runScript(se::State& s) {
    if (s.args().empty() || !s.args()[0].isString()) {
        return false;
    }
    s.rval().setBoolean(se::ScriptEngine::getInstance()->runScript(s.args()[0].toString()));
    return true;
}
SE_FUNC_ENTRY(js_testing_runScript)

bool js_testing_sharedPlain(se::State& s) { return native_ptr_to_seval(sharedPlain(), &s.rval()); }
SE_FUNC_ENTRY(js_testing_sharedPlain)

bool js_testing_sharedPlainAlive(se::State& s) {
    s.rval().setBoolean(TestPlainNative::live > 0);
    return true;
}
SE_FUNC_ENTRY(js_testing_sharedPlainAlive)


// ---- conversions: each kind runs one documented conversion and returns [ok, result] --------------

// A velamo::Value tree as text with its kinds: DOUBLE 1, MAP{a:...}, VECTOR[...].
std::string describe(const velamo::Value& v) {
    using Type = velamo::Value::Type;
    switch (v.getType()) {
    case Type::NONE:
        return "NONE";
    case Type::INTEGER:
        return "INTEGER " + std::to_string(v.asInt());
    case Type::DOUBLE: {
        // Formatted through se::Value so that the text reads as a script would print the number;
        // std::to_string would turn 1 into "1.000000".
        se::Value number(v.asDouble());
        return "DOUBLE " + number.toStringForce();
    }
    case Type::BOOLEAN:
        return std::string("BOOLEAN ") + (v.asBool() ? "true" : "false");
    case Type::STRING:
        return "STRING " + v.asString();
    case Type::VECTOR: {
        std::string text = "VECTOR[";
        for (size_t i = 0; i < v.asValueVector().size(); ++i) {
            // Nested values are described by recursion, and elements keep their order: a vector of
            // the integers 1 and 2 becomes VECTOR[INTEGER 1,INTEGER 2].
            text += (i > 0 ? "," : "") + describe(v.asValueVector()[i]);
        }
        return text + "]";
    }
    case Type::MAP: {
        std::vector<std::string> entries;
        for (const auto& [key, value] : v.asValueMap()) {
            entries.push_back(key + ":" + describe(value));
        }
        // Sorting makes the text independent of the order in which the map yields its entries, so
        // a test can compare it with a fixed string.
        std::sort(entries.begin(), entries.end());
        std::string text = "MAP{";
        for (size_t i = 0; i < entries.size(); ++i) {
            text += (i > 0 ? "," : "") + entries[i];
        }
        return text + "}";
    }
    default:
        return "OTHER";
    }
}

// T follows from the conversion function passed in. The native starts at zero and is reported
// whatever the outcome, so a conversion that fails without writing shows as 0 beside the false.
template <typename T>
bool convertNumber(bool (*conversion)(const se::Value&, T*), const se::Value& in, se::Value* out) {
    T native{};
    const bool ok = conversion(in, &native);
    // Widening to double is exact for the 16-bit and 32-bit integers and for float, so float
    // rounding stays visible: 0.1 comes back as 0.10000000149011612. An unsigned long above 2^53
    // may be rounded.
    out->setNumber(static_cast<double>(native));
    return ok;
}

// Returns what the conversion reported and puts the native result in *out even on failure. Several
// kinds start from a recognisable old value, so a script can tell whether a failed conversion
// kept, cleared or replaced its target.
bool convertFromScript(const std::string& kind, const se::Value& in, se::Value* out) {
    if (kind == "int32") {
        return convertNumber(seval_to_int32, in, out);
    }
    if (kind == "uint32") {
        return convertNumber(seval_to_uint32, in, out);
    }
    if (kind == "uint16") {
        return convertNumber(seval_to_uint16, in, out);
    }
    if (kind == "ulong") {
        return convertNumber(seval_to_ulong, in, out);
    }
    if (kind == "float") {
        return convertNumber(seval_to_float, in, out);
    }
    if (kind == "double") {
        return convertNumber(seval_to_double, in, out);
    }
    if (kind == "boolean") {
        bool b = false;
        const bool ok = seval_to_boolean(in, &b);
        out->setBoolean(b);
        return ok;
    }
    if (kind == "string") {
        // If the script gets "previous" back, the conversion did not touch its target. The
        // vectorString and ccvalue kinds use the same marker.
        std::string text = "previous";
        const bool ok = seval_to_std_string(in, &text);
        out->setString(text);
        return ok;
    }
    if (kind == "vectorString") {
        std::vector<std::string> texts{"previous"};
        const bool ok = seval_to_std_vector_string(in, &texts);
        std_vector_string_to_seval(texts, out);
        return ok;
    }
    if (kind == "ccvalue") {
        velamo::Value value("previous");
        const bool ok = seval_to_ccvalue(in, &value);
        out->setString(describe(value));
        return ok;
    }
    if (kind == "ccvaluemap") {
        velamo::Value value;
        const bool ok = seval_to_ccvaluemap(in, &value.asValueMap());
        out->setString(describe(value));
        return ok;
    }
    if (kind == "ccvaluevector") {
        velamo::Value value;
        const bool ok = seval_to_ccvaluevector(in, &value.asValueVector());
        out->setString(describe(value));
        return ok;
    }
    if (kind == "data") {
        velamo::Data data;
        // One byte stands in as the old content: an untouched target is reported as "238", the
        // decimal form of 0xEE, and a cleared one as an empty text.
        const unsigned char previous[] = {0xEE};
        data.copy(previous, 1);
        const bool ok = seval_to_Data(in, &data);
        std::string bytes;
        for (int64_t i = 0; i < data.getSize(); ++i) {
            // Bytes are written in decimal with commas between them, so 1, 2 and 255 become
            // "1,2,255".
            bytes += std::to_string(data.getBytes()[i]) + (i + 1 < data.getSize() ? "," : "");
        }
        out->setString(bytes);
        return ok;
    }
    if (kind == "nativePtr") {
        // A non-null start value that is never dereferenced. The boolean then shows whether the
        // conversion stored null or left a non-null pointer.
        void* ptr = reinterpret_cast<void*>(1);
        const bool ok = seval_to_native_ptr(in, &ptr);
        out->setBoolean(ptr != nullptr);
        return ok;
    }
    if (kind == "testRefPtr") {
        TestRefNative* ptr = nullptr;
        const bool ok = seval_to_native_ptr(in, &ptr);
        // Without a native there is no value to read, so *out stays undefined. That lets a script
        // see a conversion that succeeds with a null pointer as [true, undefined].
        if (ptr != nullptr) {
            out->setNumber(ptr->value);
        }
        return ok;
    }
    // An unknown kind looks like a failed conversion with an undefined result, so a misspelt kind
    // in a test does not raise an error of its own.
    return false;
}

bool js_testing_convert(se::State& s) {
    const auto& args = s.args();
    if (args.size() != 2 || !args[0].isString()) {
        return false;
    }
    se::Value result;
    const bool ok = convertFromScript(args[0].toString(), args[1], &result);
    se::HandleObject pair(se::Object::createArrayObject(2));
    pair->setArrayElement(0, se::Value(ok));
    // The result is stored even when ok is false, because what a failed conversion leaves behind
    // is part of what the scripts check.
    pair->setArrayElement(1, result);
    s.rval().setObject(pair);
    return true;
}
SE_FUNC_ENTRY(js_testing_convert)

// Native values of each kind, converted to script values.
bool js_testing_fromNative(se::State& s) {
    if (s.args().empty() || !s.args()[0].isString()) {
        return false;
    }
    const std::string& kind = s.args()[0].toString();
    se::Value& out = s.rval();
    bool ok = false;
    if (kind == "valueTree") {
        // Mixes an integer, a float with no exact binary form, a text, a boolean and an empty
        // value in one nested tree. The entry with the empty key shows what the conversion does
        // with such a key.
        velamo::ValueMap map;
        map["k"] = velamo::Value(velamo::ValueVector{velamo::Value(-3), velamo::Value(0.1f), velamo::Value("t"),
                                                     velamo::Value(true), velamo::Value()});
        map[""] = velamo::Value(1);
        ok = ccvalue_to_seval(velamo::Value(map), &out);
    } else if (kind == "intKeyMap") {
        // Script property names are not integers, so the keys have to be turned into names; -1
        // covers the negative case.
        velamo::ValueMapIntKey map;
        map[7] = velamo::Value("seven");
        map[-1] = velamo::Value("minus one");
        ok = ccvaluemapintkey_to_seval(map, &out);
    } else if (kind == "emptyVector") {
        ok = ccvaluevector_to_seval(velamo::ValueVector(), &out);
    } else if (kind == "stringVector") {
        ok = std_vector_string_to_seval({"a", std::string("b\0c", 3)}, &out);
    } else if (kind == "data") {
        velamo::Data data;
        const unsigned char bytes[] = {1, 2, 255};
        data.copy(bytes, 3);
        ok = Data_to_seval(data, &out);
    } else if (kind == "emptyData") {
        ok = Data_to_seval(velamo::Data(), &out);
    } else if (kind == "vec4") {
        // 1, 2.5 and 3 are exact as floats but 0.1f is not, so the last component shows how a
        // float is widened to a script number.
        ok = Vec4_to_seval(velamo::Vec4(1, 2.5f, 3, 0.1f), &out);
    } else if (kind == "size") {
        ok = Size_to_seval(velamo::Size(1234.5f, 2), &out);
    } else if (kind == "longs") {
        se::Value a, b, c;
        // This is 2^53 + 1, the first positive integer a double cannot hold. Going through a
        // double gives 9007199254740992, and the text returned shows whether that happened.
        long_to_seval(9007199254740993L, &a);
        longlong_to_seval(-5LL, &b);
        float_to_seval(0.1f, &c);
        ok = std_vector_string_to_seval({a.toStringForce(), b.toStringForce(), c.toStringForce()}, &out);
    }
    if (!ok) {
        // The old content is read into the new text before it is overwritten. An unknown kind ends
        // here too, since ok is still false, so scripts get a text starting with "failed: " and no
        // exception.
        out.setString("failed: " + out.toStringForce());
    }
    return true;
}
SE_FUNC_ENTRY(js_testing_fromNative)

// A new TestRef native handed to scripts by native code: its one script object, and the
// reference count after the conversion.
bool js_testing_nativeRefTwice(se::State& s) {
    auto* native = new TestRefNative();
    se::Value first, second;
    // Each flag starts at the opposite of the expected answer, so a conversion that never writes
    // it cannot pass for one that reports a new binding first and a cached one second.
    bool firstCached = true, secondCached = false;
    native_ptr_to_seval(native, &first, &firstCached);
    const uint32_t afterFirst = native->getReferenceCount();
    native_ptr_to_seval(native, &second, &secondCached);
    native->release(); // the creator's reference; the binding keeps its own
    se::HandleObject result(se::Object::createPlainObject());
    result->setProperty("same", se::Value(first.toObject() == second.toObject()));
    result->setProperty("firstCached", se::Value(firstCached));
    result->setProperty("secondCached", se::Value(secondCached));
    result->setProperty("countAfterFirst", se::Value(afterFirst));
    // Read after the release above, so it no longer includes the creator's reference. With one
    // reference for the creator and one for the binding, countAfterFirst is 2 and this is 1; a
    // second conversion that retained again would make it 2.
    result->setProperty("countAfterSecond", se::Value(native->getReferenceCount()));
    result->setProperty("object", first);
    s.rval().setObject(result);
    return true;
}
SE_FUNC_ENTRY(js_testing_nativeRefTwice)

bool js_testing_nativeChild(se::State& s) {
    // The pointer has the base type on purpose: the script object can only become a TestRefChild
    // if the conversion looks at the runtime type and not at the declared one.
    TestRefNative* native = new TestRefChildNative();
    native_ptr_to_seval(native, &s.rval());
    // Drops the creator's reference so that the binding's is the only one left; otherwise the
    // object would outlive the clean-up and be counted as left alive by main().
    native->release();
    return true;
}
SE_FUNC_ENTRY(js_testing_nativeChild)

bool register_testing(se::Object* global) {
    se::HandleObject testing(se::Object::createPlainObject());
    // Pairs each script name with the callback that SE_FUNC_ENTRY defines under the function's
    // name plus "Registry". A new test function needs both that macro and a row here.
    const struct {
        const char* name;
        v8::FunctionCallback func;
    } functions[] = {
        {"liveObjects", js_testing_liveObjectsRegistry},
        {"boundCount", js_testing_boundCountRegistry},
        {"invocationCount", js_testing_invocationCountRegistry},
        {"gcFlagSeenInFinalizer", js_testing_gcFlagSeenInFinalizerRegistry},
        {"bindPlain", js_testing_bindPlainRegistry},
        {"boundValue", js_testing_boundValueRegistry},
        {"echo", js_testing_echoRegistry},
        {"nativeLength", js_testing_nativeLengthRegistry},
        {"textWithNul", js_testing_textWithNulRegistry},
        {"hugeText", js_testing_hugeTextRegistry},
        {"typeOf", js_testing_typeOfRegistry},
        {"sameWrapper", js_testing_sameWrapperRegistry},
        {"attach", js_testing_attachRegistry},
        {"fails", js_testing_failsRegistry},
        {"evalString", js_testing_evalStringRegistry},
        {"runScript", js_testing_runScriptRegistry},
        {"sharedPlain", js_testing_sharedPlainRegistry},
        {"sharedPlainAlive", js_testing_sharedPlainAliveRegistry},
        {"convert", js_testing_convertRegistry},
        {"fromNative", js_testing_fromNativeRegistry},
        {"nativeRefTwice", js_testing_nativeRefTwiceRegistry},
        {"nativeChild", js_testing_nativeChildRegistry},
    };
    for (const auto& f : functions) {
        testing->defineFunction(f.name, f.func);
    }
    global->setProperty("testing", se::Value(testing));
    return true;
}

// ---- stand-ins for the host's exception callback and the jsb.onError binding -------------------

se::Value g_onErrorCallback;

void hostExceptionCallback(const char* location, const char* message, const char* stack) {
    velamo::log("\nUncaught Exception:\n - location :  %s\n - msg : %s\n - detail : \n      %s\n", location, message,
                stack);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // An error can be reported while the engine is not running, when there is no global object to
    // search. It is then only logged.
    if (!engine->isValid()) {
        return;
    }
    se::Value jsb;
    se::Value callback;
    // The handler is looked up afresh for each exception, so a script may install, replace or
    // remove jsb.setExceptionCallback at any time. register_jsb does not define it. Each test
    // guards the next, and a missing or non-function value just ends the search.
    if (engine->getGlobalObject()->getProperty("jsb", &jsb) && jsb.isObject() &&
        jsb.toObject()->getProperty("setExceptionCallback", &callback) && callback.isObject() &&
        callback.toObject()->isFunction()) {
        // This handler gets the message and the stack but not the location, unlike one set through
        // jsb.onError, which gets all three.
        se::ValueArray args;
        args.emplace_back(message);
        args.emplace_back(stack);
        callback.toObject()->call(args, nullptr);
    }
}

bool js_se_setExceptionCallback(se::State& s) {
    if (s.args().empty() || !s.args()[0].isObject() || !s.args()[0].toObject()->isFunction()) {
        return false;
    }
    // The global keeps the function long after this call returns, so it has to be rooted, which
    // the true asks for; otherwise a collection could free it while it is still registered.
    g_onErrorCallback.setObject(s.args()[0].toObject(), true);
    // The lambda captures nothing and reads the global when it runs, so a later jsb.onError call
    // simply replaces the handler.
    se::ScriptEngine::getInstance()->setJSExceptionCallback(
        [](const char* location, const char* message, const char* stack) {
            if (!g_onErrorCallback.isObject()) {
                return;
            }
            se::ValueArray args;
            args.emplace_back(location);
            args.emplace_back(message);
            args.emplace_back(stack);
            g_onErrorCallback.toObject()->call(args, nullptr);
        });
    return true;
}
SE_FUNC_ENTRY(js_se_setExceptionCallback)

bool register_jsb(se::Object* global) {
    se::HandleObject jsb(se::Object::createPlainObject());
    jsb->defineFunction("onError", js_se_setExceptionCallbackRegistry);
    global->setProperty("jsb", se::Value(jsb));
    // The global outlives each engine run, so it must let go of its script function while the
    // engine still exists. The callback is removed along with it, so the next start begins without
    // a handler.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() {
        g_onErrorCallback.setUndefined();
        se::ScriptEngine::getInstance()->setJSExceptionCallback(nullptr);
    });
    return true;
}

bool register_test_classes(se::Object* global) {
    // The order matters: TestRefChild needs the prototype that the TestRef registration stores.
    // The first failure stops the rest.
    return js_register_test_TestRef(global) && js_register_test_TestRefChild(global) &&
           js_register_test_TestPlain(global);
}

// ---- the run ---------------------------------------------------------------------------------

void prepareStart(bool traceHooks) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Set before the engine starts, so that exceptions raised during registration are reported as
    // well.
    engine->setExceptionCallback(hostExceptionCallback);
    if (traceHooks) {
        engine->addBeforeInitHook([]() { velamo::log("hook: before init"); });
        engine->addBeforeCleanupHook([]() { velamo::log("hook: before cleanup"); });
        // Logs the engine's own state from inside the last hook, so the output shows what
        // isValid() and isInCleanup() answer once the clean-up is done.
        engine->addAfterCleanupHook([engine]() {
            velamo::log("hook: after cleanup (valid %d, in cleanup %d)", engine->isValid(), engine->isInCleanup());
        });
    }
}

} // namespace

int main(int argc, char** argv) {
    velamo_test::ScriptTestRunner runner("se_test_runner [--cycles N] [--trace-hooks] FILE...");
    bool traceHooks = false;
    runner.acceptCycles();
    runner.acceptSwitch("--trace-hooks", &traceHooks);
    if (!runner.parse(argc, argv)) {
        return velamo_test::ScriptTestRunner::kBadUsage;
    }
    runner.readScriptsFromWorkingDirectory();
    // Captures the switch by value, so this has to come after parse() has filled it in.
    runner.beforeEachStart([traceHooks](int) { prepareStart(traceHooks); });
    runner.registerAtEachStart(register_jsb);
    runner.registerAtEachStart(register_testing);
    runner.registerAtEachStart(register_test_classes);
    runner.runPendingTasksAfterEachFile();

    // Creates the shared native before the first count. If no script asked for it, live would
    // otherwise be 0 and the check below would get -1, failing a run in which nothing leaked.
    sharedPlain();
    bool ok = true;
    for (int cycle = 1; cycle <= runner.cycles(); ++cycle) {
        // runCycle() stands on the left so that it runs even after a failed cycle; the other way
        // round, && would skip the remaining cycles.
        ok = runner.runCycle() && ok;
        // The 1 is the shared native, which is meant to survive. If two TestRef natives leaked,
        // this gives 2 + 1 - 1 = 2. The counters are never reset, so a leak must end the run here
        // or it would be reported again in later cycles.
        const int leftAlive = TestRefNative::live + TestPlainNative::live - 1;
        if (leftAlive != 0) {
            std::fprintf(stderr, "se_test_runner: %d native test objects outlived cycle %d\n", leftAlive, cycle);
            // This path returns without reaching runner.finish(), so it destroys the engine
            // itself.
            se::ScriptEngine::destroyInstance();
            return 3;
        }
    }
    const int exitCode = runner.finish(ok);
    // Comes last because sharedPlain() keeps its pointer and would hand out the deleted object if
    // called again; no script may run after this.
    delete sharedPlain();
    return exitCode;
}
