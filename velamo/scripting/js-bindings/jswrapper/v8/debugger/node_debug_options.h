#pragma once

#include <string>

namespace node {

// Where and how the debugger serves: a plain copyable record.
class DebugOptions {
public:
    DebugOptions();

    bool inspector_enabled() const { return inspector_enabled_; }
    bool wait_for_connect() const { return wait_for_connect_; }
    std::string host_name() const { return host_name_; }
    // A negative stored port means the default 9229.
    int port() const;

    void set_inspector_enabled(bool enabled) { inspector_enabled_ = enabled; }
    void set_wait_for_connect(bool wait) { wait_for_connect_ = wait; }
    void set_port(int port) { port_ = port; }
    void set_host_name(std::string host) { host_name_ = std::move(host); }

private:
    bool inspector_enabled_;
    bool wait_for_connect_;
    std::string host_name_;
    int port_;
};

} // namespace node
