#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/manual/jsb_classtype.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A running engine per test: one V8 per process, a fresh machine for every test.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        restart();
    }

    // Starts the stopped engine with the class-type hooks and the test's bindings; the engine's
    // answer, which is false when there are no bindings to register.
    bool start() {
        engine->addBeforeInitHook([]() { JSBClassType::init(); });
        engine->addAfterCleanupHook([]() { JSBClassType::destroy(); });
        registerBindings();
        const bool started = engine->start();
        scope = std::make_unique<se::AutoHandleScope>();
        return started;
    }

    // Cleans up a running engine and starts it again; the engine's answer as for start().
    bool restart() {
        scope.reset();
        engine->cleanup();
        return start();
    }

    // Queues the register callbacks of a fixture's own bindings before every start.
    virtual void registerBindings() {}

    void TearDown() override {
        scope.reset();
        engine->cleanup();
    }

    // The completion value of a script that must run.
    se::Value eval(const std::string& source) {
        se::Value result;
        EXPECT_TRUE(engine->evalString(source.c_str(), -1, &result, "test.js")) << source;
        return result;
    }

    // A new class-less object made by a script, owned by the returned value.
    se::Value evalObject(const std::string& source) {
        se::Value v = eval(source);
        EXPECT_TRUE(v.isObject()) << source;
        return v;
    }

    se::ScriptEngine* engine = nullptr;
    std::unique_ptr<se::AutoHandleScope> scope;
};
