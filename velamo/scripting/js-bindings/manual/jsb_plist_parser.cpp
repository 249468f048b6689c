/*
 * Lets script parse plist text through the shared delegator. The delegator turns the text into
 * JSON, which the engine's JSON reader then turns into a script value. Registration puts
 * getInstance on the PlistParser object itself and parse on the SAXParser prototype, so both must
 * exist by then.
 */
#include "jsb_plist_parser.h"

#include "velamo/scripting/js-bindings/auto/jsb_velamo_auto.h"
#include "velamo/scripting/js-bindings/manual/JSPlistDelegator.h"
#include "velamo/scripting/js-bindings/manual/jsb_conversions.h"

#include <algorithm>
#include <string>

static bool js_PlistParser_getInstance(se::State& s) {
    __JSPlistDelegator* delegator = __JSPlistDelegator::getInstance();
    if (delegator == nullptr) {
        s.rval().setNull();
        return true;
    }
    return native_ptr_to_rooted_seval(delegator->getParser(), __jsb_velamo_SAXParser_class, &s.rval());
}
SE_FUNC_ENTRY(js_PlistParser_getInstance)

static bool js_PlistParser_parse(se::State& s) {
    const auto& args = s.args();
    if (args.size() != 1) {
        SE_REPORT_ERROR("js_PlistParser_parse : wrong number of arguments: %d, was expecting %d",
                        static_cast<int>(args.size()), 1);
        return false;
    }
    __JSPlistDelegator* delegator = __JSPlistDelegator::getInstance();
    if (delegator == nullptr) {
        return false;
    }
    std::string plist;
    seval_to_std_string(args[0], &plist);
    std::string json = delegator->parseText(plist);
    // A raw line break inside a JSON string is a syntax error, while between tokens a space means
    // the same, so every break becomes a space.
    std::replace(json.begin(), json.end(), '\n', ' ');
    // Read inside an array, so that a lone string, number or boolean comes back as itself; empty
    // text is read as it is, for the reader's syntax error.
    se::Object* wrapped = se::Object::createJSONObject(json.empty() ? json : "[" + json + "]");
    uint32_t length = 0;
    // Text holding two values, such as 1,2, is read as [1,2] with length 2 and so gives null, as
    // does text that cannot be read.
    if (wrapped == nullptr || !wrapped->getArrayLength(&length) || length != 1 ||
        !wrapped->getArrayElement(0, &s.rval())) {
        s.rval().setNull();
    }
    // The wrapper array is only needed until its element has been copied out; its reference is
    // given up on success and failure alike.
    if (wrapped != nullptr) {
        wrapped->decRef();
    }
    return true;
}
SE_FUNC_ENTRY(js_PlistParser_parse)

bool register_plist_parser(se::Object* obj) {
    se::Value jsb;
    se::Value plistParser;
    // If a class is not there, nothing is added and registration still counts as successful.
    if (!obj->getProperty("jsb", &jsb) || !jsb.isObject() ||
        !jsb.toObject()->getProperty("PlistParser", &plistParser) || !plistParser.isObject() ||
        __jsb_velamo_SAXParser_proto == nullptr) {
        return true;
    }
    plistParser.toObject()->defineFunction("getInstance", js_PlistParser_getInstanceRegistry);
    __jsb_velamo_SAXParser_proto->defineFunction("parse", js_PlistParser_parseRegistry);
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
