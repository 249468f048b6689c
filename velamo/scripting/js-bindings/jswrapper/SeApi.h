#pragma once

// Everything a binding module needs of the script engine wrapper.

#include "HandleObject.h"
#include "MappingUtils.h"
#include "RefCounter.h"
#include "State.h"
#include "Value.h"
#include "v8/Class.h"
#include "v8/HelperMacros.h"
#include "v8/Object.h"
#include "v8/ScriptEngine.h"
#include "v8/Utils.h"
