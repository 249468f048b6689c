#pragma once

#include "velamo/scripting/js-bindings/event/EventDispatcher.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_global.h"

#include <gtest/gtest.h>

#include <string>

// V8 cannot start again once shut down: the engine goes once, after the last test.
class ScriptEngineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { se::ScriptEngine::destroyInstance(); }
};
inline ::testing::Environment* const kScriptEngineEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScriptEngineEnvironment);

// A real VM with jsb, started as the host starts it, with the dispatcher initialised.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override { startVM(); }
    void TearDown() override {
        se::ScriptEngine::getInstance()->cleanup();
        velamo::EventDispatcher::destroy();
    }

    void startVM() {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        velamo::EventDispatcher::init();
        engine->addRegisterCallback(jsb_register_global_variables);
        ASSERT_TRUE(engine->start());
    }

    void restartVM() {
        se::ScriptEngine::getInstance()->cleanup();
        startVM();
    }

    // Runs `script` and returns JSON.stringify of its completion value.
    std::string eval(const std::string& script) {
        se::Value result;
        const std::string wrapped = "JSON.stringify(eval(" + quote(script) + "))";
        if (!se::ScriptEngine::getInstance()->evalString(wrapped.c_str(), -1, &result)) {
            return "<failed>";
        }
        return result.isString() ? result.toString() : "<undefined>";
    }

private:
    static std::string quote(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c == '\n' ? ' ' : c;
        }
        return out + "\"";
    }
};
