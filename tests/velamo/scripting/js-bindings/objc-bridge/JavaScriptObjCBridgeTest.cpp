// JavaScriptObjCBridge.callStaticMethod as scripts see it, over the object-runtime registry, with
// a probe class for every parameter and result encoding and the KestrunSDKN class.

#include "ios/KestrunSDKN.h"
#include "velamo/scripting/js-bindings/EngineFixture.h"
#include "shim/objc/Array.h"
#include "shim/objc/ClassRegistry.h"
#include "shim/objc/Dictionary.h"
#include "shim/objc/Number.h"
#include "shim/objc/String.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/JavaScriptObjCBridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using shim::objc::Id;

// Stands for a result type that the runtime can describe but that has no script form.
struct Point {
    double x;
    double y;
};
template <>
struct shim::objc::Encoding<Point> {
    // The bridge's error text quotes this string, so the test of unsupported results depends on
    // its exact spelling.
    static constexpr const char* value = "{Point=dd}";
};

namespace {

// What the probe's methods received, in text form; a method that did not run leaves it empty.
std::vector<std::string> received;

// Small integers are promoted before printing, so an int8_t of -56 is recorded as "-56" and not as
// a character. A bool becomes "1" or "0", and floating-point values get six decimals.
template <typename T>
void take(T value) {
    received.push_back(std::to_string(value));
}
void takeObject(Id value) { received.push_back(value ? value->description() : "nil"); }
// Tells a number object from a string object, which takeObject cannot do because 3 and '3' have
// the same description. Any object that is not a number is recorded as "string".
void takeObjectKind(Id value) {
    received.push_back(!value ? "nil" : value->isKindOf(shim::objc::Object::Kind::Number) ? "number" : "string");
}
void takeTwo(int32_t first, bool second) { received.push_back(std::to_string(first) + "," + std::to_string(second)); }
void ping() { received.push_back("ping"); }
// Like cString, it records its name before returning, so a test can see that it ran even though
// its result is then refused.
Point point() {
    received.push_back("point");
    return {1, 2};
}
const char* cString() {
    received.push_back("cString");
    return "text";
}

// Fills the shared registry with one method per encoding. The early return makes a second call
// harmless, since the class then already exists.
void registerProbe() {
    auto& registry = shim::objc::ClassRegistry::shared();
    if (registry.classFromString("Probe") != nullptr) {
        return;
    }
    shim::objc::Class* probe = registry.registerClass("Probe");
    ASSERT_NE(probe, nullptr);
    // The chain stops at the first registration that fails and leaves added false. The plus sign
    // turns each lambda into a plain function pointer, from which the method's type encoding can
    // be deduced. Names without a colon are the result probes; those with a colon take one
    // parameter per colon.
    const bool added =
        probe->addClassMethod("int32", +[] { return int32_t{-7}; }) &&
        probe->addClassMethod("int64", +[] { return int64_t{(1LL << 53) + 1}; }) &&
        probe->addClassMethod("int16", +[] { return int16_t{-300}; }) &&
        probe->addClassMethod("uint32", +[] { return std::numeric_limits<uint32_t>::max(); }) &&
        probe->addClassMethod("uint64", +[] { return std::numeric_limits<uint64_t>::max(); }) &&
        probe->addClassMethod("uint16", +[] { return uint16_t{65535}; }) &&
        probe->addClassMethod("int8", +[] { return int8_t{-128}; }) &&
        probe->addClassMethod("uint8", +[] { return uint8_t{255}; }) &&
        probe->addClassMethod("float", +[] { return 0.1f; }) &&
        probe->addClassMethod("double", +[] { return 0.1; }) &&
        probe->addClassMethod("yes", +[] { return true; }) &&
        probe->addClassMethod("nil", +[] { return Id(); }) &&
        probe->addClassMethod("three", +[] { return Id(shim::objc::Number::of(int32_t{3})); }) &&
        probe->addClassMethod("boolNumber", +[] { return Id(shim::objc::Number::of(true)); }) &&
        probe->addClassMethod("oddNumber", +[] { return Id(std::make_shared<shim::objc::Number>("l", 1)); }) &&
        probe->addClassMethod("text", +[] { return Id(shim::objc::String::withCString("héllo")); }) &&
        probe->addClassMethod("dictionary", +[] {
            // The content does not matter: the bridge refuses the dictionary as a whole.
            return Id(std::make_shared<shim::objc::Dictionary>(std::map<std::string, Id>{{"a", nullptr}}));
        }) &&
        probe->addClassMethod("array", +[] {
            return Id(std::make_shared<shim::objc::Array>(
                std::vector<Id>{shim::objc::Number::of(int32_t{1}), shim::objc::String::withCString("b")}));
        }) &&
        probe->addClassMethod("point", &point) && probe->addClassMethod("cString", &cString) &&
        probe->addClassMethod("ping", &ping) &&
        probe->addClassMethod("int32:", &take<int32_t>) && probe->addClassMethod("int64:", &take<int64_t>) &&
        probe->addClassMethod("int16:", &take<int16_t>) && probe->addClassMethod("uint32:", &take<uint32_t>) &&
        probe->addClassMethod("uint64:", &take<uint64_t>) && probe->addClassMethod("uint16:", &take<uint16_t>) &&
        probe->addClassMethod("float:", &take<float>) && probe->addClassMethod("double:", &take<double>) &&
        probe->addClassMethod("int8:", &take<int8_t>) && probe->addClassMethod("uint8:", &take<uint8_t>) &&
        probe->addClassMethod("bool:", &take<bool>) && probe->addClassMethod("object:", &takeObject) &&
        probe->addClassMethod("objectKind:", &takeObjectKind) && probe->addClassMethod("int:bool:", &takeTwo) &&
        probe->addInstanceMethod("instancePing", &ping);
    ASSERT_TRUE(added);
    // A null class name from a script is turned into the text "null", so this class shows that
    // such a lookup really takes place.
    shim::objc::Class* named = registry.registerClass("null");
    ASSERT_NE(named, nullptr);
    ASSERT_TRUE(named->addClassMethod("ping", &ping));
}

class JavaScriptObjCBridgeTest : public EngineTest {
protected:
    // The classes are registered once for the whole suite, while the engine is restarted for each
    // test.
    static void SetUpTestSuite() {
        registerProbe();
        ASSERT_TRUE(KestrunSDKN::registerClass());
    }

    void SetUp() override {
        received.clear();
        KestrunSDKN::reset();
        // Must be set before registerBindings runs, because that function registers through it.
        engine = se::ScriptEngine::getInstance();
        ASSERT_TRUE(restart());
        // call() relies on this global. It disappears with the engine, so a test that restarts has
        // to create its own bridge object.
        eval("var bridge = new JavaScriptObjCBridge();");
    }

    void registerBindings() override { engine->addRegisterCallback(register_javascript_objc_bridge); }

    // The script result as JSON text ("undefined" for undefined), with what went to stderr/stdout.
    struct Outcome {
        std::string json;
        std::string err;
        std::string out;
    };
    // The arguments are pasted into the script as source text, so string arguments need their own
    // quotes. JSON.stringify gives no text for undefined, hence the separate branch; a real string
    // "undefined" would still differ, as it comes back with quotes.
    Outcome call(const std::string& arguments) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        se::Value v = eval("(function () { var r = bridge.callStaticMethod(" + arguments +
                           "); return r === undefined ? 'undefined' : JSON.stringify(r); })()");
        // Fetching the captured text also ends the capture, which must happen before the next
        // call() starts a new one. Braced initialisers run from left to right, so the fields are
        // filled in the order written.
        Outcome outcome{v.toString(), testing::internal::GetCapturedStderr(), testing::internal::GetCapturedStdout()};
        return outcome;
    }
};

// Builds the common tail of the bridge's failure report, for example "call (Probe.point) failed,
// result code: -1".
std::string failure(const std::string& names, int code) {
    return "call (" + names + ") failed, result code: " + std::to_string(code);
}

TEST_F(JavaScriptObjCBridgeTest, ResultsConvertByTheirEncoding) {
    // Every number reaches the script as a double. The largest uint64 becomes 2^64, printed as
    // 18446744073709552000, and the float 0.1 shows its widened value 0.10000000149011612. A boxed
    // boolean stays a boolean, and an array arrives as its description text, not as a script
    // array.
    const struct {
        const char* method;
        const char* json;
    } cases[] = {
        {"int32", "-7"},
        {"int64", "9007199254740992"}, // 2^53 + 1 rounds to the nearest double
        {"int16", "-300"},
        {"uint32", "4294967295"},
        {"uint64", "18446744073709552000"},
        {"uint16", "65535"},
        {"int8", "-128"},
        {"uint8", "255"},
        {"float", "0.10000000149011612"},
        {"double", "0.1"},
        {"yes", "true"},
        {"nil", "undefined"},
        {"three", "3"},
        {"boolNumber", "true"},
        {"text", "\"héllo\""},
        {"array", "\"(\\n    1,\\n    b\\n)\""},
        {"ping", "undefined"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = call(std::string("'Probe', '") + c.method + "'");
        EXPECT_EQ(outcome.json, c.json) << c.method;
        EXPECT_EQ(outcome.err, "") << c.method;
    }
}

TEST_F(JavaScriptObjCBridgeTest, ResultsWithoutScriptFormFailAfterRunningOrGiveUndefined) {
    // An unsupported object is reported on stdout only. The call itself succeeds, so stderr stays
    // empty and the script just sees undefined.
    Outcome dictionary = call("'Probe', 'dictionary'");
    EXPECT_EQ(dictionary.json, "undefined");
    EXPECT_EQ(dictionary.out, "JavaScriptObjCBridge doesn't support to bind NSDictionary!\n");
    EXPECT_EQ(dictionary.err, "");

    // The number object was built with the type code "l", which the conversion does not handle.
    Outcome odd = call("'Probe', 'oddNumber'");
    EXPECT_EQ(odd.json, "undefined");
    EXPECT_EQ(odd.out, "Unknown number type: l\n");

    // The result type is rejected only after the method has been invoked, so its side effects have
    // already happened although the script gets code -1.
    for (const auto& [method, type] : {std::pair{"point", "{Point=dd}"}, std::pair{"cString", "r*"}}) {
        received.clear();
        Outcome outcome = call(std::string("'Probe', '") + method + "'");
        EXPECT_EQ(outcome.json, "undefined");
        EXPECT_EQ(received, std::vector<std::string>{method}) << "the method ran";
        EXPECT_NE(outcome.err.find(std::string("not support return type = ") + type + "\n"), std::string::npos);
        EXPECT_NE(outcome.err.find(failure(std::string("Probe.") + method, -1)), std::string::npos) << outcome.err;
    }
}

TEST_F(JavaScriptObjCBridgeTest, ArgumentsConvertByTheirParameterEncoding) {
    // Values outside the range of the 32-bit and 64-bit types stop at the nearest limit, so -1
    // becomes 0 for uint32. The narrower types keep just their low bits: 70000 - 65536 = 4464 for
    // int16, 200 - 256 = -56 for int8 and 300 - 256 = 44 for uint8. Null and undefined become
    // zero, false or nil, depending on the parameter.
    const struct {
        const char* arguments;
        const char* received;
    } cases[] = {
        {"'int32:', -3.9", "-3"},
        {"'int32:', 4294967297", "2147483647"}, // the engine's conversions saturate
        {"'int64:', 9007199254740993", "9007199254740992"},
        {"'int16:', 70000", "4464"},
        {"'uint32:', -1", "0"},
        {"'uint64:', 2e19", "18446744073709551615"},
        {"'uint16:', 65537", "1"},
        {"'float:', 0.5", "0.500000"},
        {"'double:', 2.25", "2.250000"},
        {"'int8:', 200", "-56"},
        {"'uint8:', 300", "44"},
        {"'bool:', true", "1"},
        {"'object:', 3", "3"},
        {"'objectKind:', 3", "number"},
        {"'objectKind:', '3'", "string"},
        {"'object:', 'a\\u0000b'", "a"}, // passed through its C-string form
        {"'object:', null", "nil"},
        {"'object:', undefined", "nil"},
        {"'int32:', null", "0"},
        {"'bool:', undefined", "0"},
    };
    for (const auto& c : cases) {
        received.clear();
        const Outcome outcome = call(std::string("'Probe', ") + c.arguments);
        EXPECT_EQ(outcome.json, "undefined") << c.arguments;
        EXPECT_EQ(outcome.err, "") << c.arguments;
        // Comparing the whole vector also proves that the method ran exactly once.
        EXPECT_EQ(received, std::vector<std::string>{c.received}) << c.arguments;
    }
}

TEST_F(JavaScriptObjCBridgeTest, UnconvertibleArgumentsStopTheCallBeforeTheMethodRuns) {
    // Numbers and booleans do not stand in for each other, and a string is not parsed as a number.
    // In the last row the first argument converts and the second does not, which must still keep
    // the method from running.
    const struct {
        const char* arguments;
        const char* log;
    } cases[] = {
        {"'bool:', 1", "Unsupported argument type: B"},
        {"'int32:', true", "Unsupported argument type: i"},
        {"'int8:', false", "Unsupported argument type: c"},
        {"'int32:', '5'", "Unsupported argument type: i"}, // a string reference never lands in a scalar
        {"'object:', [1]", "Unsupported argument type, se::Value::Type: 5"},
        {"'object:', function () {}", "Unsupported argument type, se::Value::Type: 5"},
        {"'int:bool:', 1, 2", "Unsupported argument type: B"},
    };
    for (const auto& c : cases) {
        received.clear();
        const Outcome outcome = call(std::string("'Probe', ") + c.arguments);
        EXPECT_EQ(outcome.json, "undefined");
        EXPECT_TRUE(received.empty()) << c.arguments;
        // Searching backwards from position 0 can match only at the start, so the type message has
        // to come before the failure line.
        EXPECT_EQ(outcome.err.rfind(std::string(c.log) + "\n", 0), 0u) << outcome.err;
        // This is the same code as for an unsupported result; the empty record above is what shows
        // that the method was not reached.
        EXPECT_NE(outcome.err.find("failed, result code: -1\n"), std::string::npos) << c.arguments;
    }
}

TEST_F(JavaScriptObjCBridgeTest, LookupAndShapeFailuresGiveTheirCodes) {
    // Code -5 means that the class was not found, -3 that it has no such class method, and -2 that
    // the argument count does not fit the selector. The colon is part of the name, so 'pay' does
    // not find pay:, and an instance method does not count. An empty method name gives -3 without
    // the extra "isn't found" line.
    const struct {
        const char* arguments;
        const char* names;
        int code;
        const char* firstLine; // the report before the failure line, if any
    } cases[] = {
        {"'Nowhere', 'ping'", "Nowhere.ping", -5, nullptr},
        {"1, 'ping'", "1.ping", -5, nullptr},
        {"'KestrunSDKN', 'pay'", "KestrunSDKN.pay", -3, "KestrunSDKN.pay method isn't found!"},
        {"'Probe', 'instancePing'", "Probe.instancePing", -3, "Probe.instancePing method isn't found!"},
        {"'Probe', ''", "Probe.", -3, nullptr},
        {"'Probe', 'ping', 1", "Probe.ping", -2, nullptr},
        {"'Probe', 'int32:'", "Probe.int32:", -2, nullptr},
        {"'Probe', 'int:bool:', 1", "Probe.int:bool:", -2, nullptr},
    };
    for (const auto& c : cases) {
        received.clear();
        const Outcome outcome = call(c.arguments);
        EXPECT_EQ(outcome.json, "undefined") << c.arguments;
        EXPECT_TRUE(received.empty()) << c.arguments;
        // The expected text starts at the closing parenthesis because the source location printed
        // before it is not fixed.
        const std::string report = "): " + failure(c.names, c.code) + "\n[ERROR] Failed to invoke "
                                   "JavaScriptObjCBridge_callStaticMethod, location: ";
        const size_t at = outcome.err.find(report);
        EXPECT_NE(at, std::string::npos) << outcome.err;
        const std::string before = c.firstLine ? std::string(c.firstLine) + "\n" : "";
        // The 9 is the length of "[ERROR] (". The comparison pins the start of the output, so an
        // unexpected extra line before the report fails the test.
        EXPECT_EQ(outcome.err.substr(0, before.size() + 9), before + "[ERROR] (") << outcome.err;
    }
    EXPECT_EQ(call("null, 'ping'").err, "") << "a null class name looks for the class \"null\"";

    // With fewer than two arguments there is no method name to look up, and a different message is
    // printed.
    const Outcome tooFew = call("'Probe'");
    EXPECT_EQ(tooFew.json, "undefined");
    EXPECT_NE(tooFew.err.find("wrong number of arguments: 1, was expecting >=2\n"), std::string::npos);
}

TEST_F(JavaScriptObjCBridgeTest, NamesThatAreNotUtf8AreABadCallShape) {
    // The byte 0xFF cannot occur in UTF-8. The call object is used directly here, so the bad name
    // reaches it without passing through a script.
    JavaScriptObjCBridge::CallInfo info("Pro\xff", "ping");
    se::Value ret;
    EXPECT_FALSE(info.execute({se::Value("Pro\xff"), se::Value("ping")}, ret));
    EXPECT_EQ(info.getErrorCode(), -2);
}

TEST_F(JavaScriptObjCBridgeTest, AnyBridgeObjectServesAndCtorIsCalled) {
    // The constructor hands its own arguments to _ctor when the prototype has one.
    eval("var ctorArgs = null; JavaScriptObjCBridge.prototype._ctor = function (a, b) { ctorArgs = [a, b]; };"
         "var other = new JavaScriptObjCBridge(1, 'x');");
    EXPECT_EQ(eval("JSON.stringify(ctorArgs)").toString(), "[1,\"x\"]");
    // The method is taken from one bridge object and run on another, so it must not depend on
    // which object it was read from.
    EXPECT_EQ(eval("String(other.callStaticMethod.call(bridge, 'Probe', 'int32'))").toString(), "-7");
    // The restart discards the patched prototype and the old objects, and the binding has to work
    // again in the fresh engine.
    ASSERT_TRUE(restart());
    EXPECT_EQ(eval("new JavaScriptObjCBridge().callStaticMethod('Probe', 'three')").toNumber(), 3) << "after restart";
}

TEST_F(JavaScriptObjCBridgeTest, MethodsWhoseSelectorDoesNotMatchTheirParametersAreRefused) {
    // A local class that is not entered in the registry here, so the probes used by the other
    // tests stay untouched.
    shim::objc::Class cls("Scratch");
    // Each colon stands for one parameter: "ping:" promises one that ping does not take, and
    // "int32" leaves out the one that take needs.
    EXPECT_FALSE(cls.addClassMethod("ping:", &ping));
    EXPECT_FALSE(cls.addClassMethod("int32", &take<int32_t>));
    EXPECT_TRUE(cls.addClassMethod("int32:", &take<int32_t>));
    EXPECT_FALSE(cls.addClassMethod("int32:", &take<int32_t>)) << "taken";
}

TEST_F(JavaScriptObjCBridgeTest, KestrunSDKNSignaturesAsScriptsSeeThem) {
    const shim::objc::Class* cls = shim::objc::ClassRegistry::shared().classFromString("KestrunSDKN");
    ASSERT_NE(cls, nullptr);
    // Scripts reach these methods by selector, so a changed name or parameter type breaks existing
    // calls. The codes follow the declared order: "vi@" is a void result, then an integer, then an
    // object.
    const struct {
        const char* selector;
        const char* types; // result, then the parameters
    } cases[] = {
        {"initSdk:", "@@"}, {"login", "v"}, {"logout", "v"}, {"exit", "v"}, {"setNotchScreenHeight", "v"},
        {"uploadUserData:withContent:", "vi@"}, {"pay:", "v@"}, {"openWebPage:", "v@"}, {"networkChange:", "vi"},
        {"sharedInstance", "@"}, {"init:", "v@"}, {"josnToDictionary:retain:", "@@B"}, {"dictionaryToJson:", "@@"},
        {"callJS:param:", "v@@"},
    };
    for (const auto& c : cases) {
        const shim::objc::MethodSignature* signature = cls->methodSignatureForSelector({c.selector});
        ASSERT_NE(signature, nullptr) << c.selector;
        std::string types = signature->methodReturnType();
        // Indexes 0 and 1 are the receiver and the selector, checked separately below as "@:".
        // uploadUserData:withContent: therefore counts four arguments, of which two are added to
        // the text.
        for (size_t i = 2; i < signature->numberOfArguments(); ++i) {
            types += signature->getArgumentTypeAtIndex(i);
        }
        EXPECT_EQ(types, c.types) << c.selector;
        EXPECT_EQ(std::string(signature->getArgumentTypeAtIndex(0)) + signature->getArgumentTypeAtIndex(1), "@:");
    }
}

TEST_F(JavaScriptObjCBridgeTest, KestrunSDKNConvertsItsArgumentsAndResults) {
    // The game SDK's own flows are tested with it (tests/ios/sdk); here only what the bridge converts.
    const Outcome exit = call("'KestrunSDKN', 'exit'");
    EXPECT_EQ(exit.json, "undefined");
    // The parsed array comes back as its description text, with line breaks written as \n by
    // JSON.stringify. The raw literal needs the x delimiter because the expected text itself
    // contains a closing parenthesis followed by a quote.
    EXPECT_EQ(call(R"('KestrunSDKN', 'josnToDictionary:retain:', '[1,"a b"]', true)").json, R"x("(\n    1,\n    a b\n)")x");
    // A bare JSON number arrives as a script number, without quotes.
    EXPECT_EQ(call("'KestrunSDKN', 'josnToDictionary:retain:', '7', true").json, "7");
    // Text that is not valid JSON gives undefined instead of a failed call.
    EXPECT_EQ(call("'KestrunSDKN', 'josnToDictionary:retain:', '{', true").json, "undefined");
    EXPECT_EQ(call("'KestrunSDKN', 'callJS:param:', 'initSucceed', null").json, "undefined");
    // Only the beginning is compared, since the address after it can differ from run to run.
    EXPECT_EQ(call("'KestrunSDKN', 'sharedInstance'").json.rfind("\"<KestrunSDKN: 0x", 0), 0u);
}

} // namespace
