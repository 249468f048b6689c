#pragma once

// Queues, for the coming VM start, the class-registry and clean-up hooks and the native modules'
// register callbacks in their fixed order. Call once before each start; always true.
bool jsb_register_all_modules();
