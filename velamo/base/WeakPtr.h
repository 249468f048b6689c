#pragma once

#include "shim/foundation/WeakPtr.h"

namespace velamo {

// The engine's name for the one weak-pointer pair, which lives in the shim so that its
// stand-ins can hand out the same tokens.
using shim::WeakPtr;
using shim::WeakPtrFactory;

} // namespace velamo
