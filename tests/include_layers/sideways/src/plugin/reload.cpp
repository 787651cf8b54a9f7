// A plugin file that reaches into the bridge, a folder of its own layer.
#include "base/errors.hpp"
#include "bridge/manager/handle.hpp"
