/*
 * Supplies the debugger's starting options, switched off and on loopback, and resolves an unset
 * port on reading.
 */
#include "node_debug_options.h"

namespace node {

namespace {
constexpr int kDefaultInspectorPort = 9229;
}

DebugOptions::DebugOptions()
    : inspector_enabled_(false), wait_for_connect_(false), host_name_("127.0.0.1"), port_(-1) {}

int DebugOptions::port() const { return port_ < 0 ? kDefaultInspectorPort : port_; }

} // namespace node
