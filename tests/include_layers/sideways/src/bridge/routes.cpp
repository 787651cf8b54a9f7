// A bridge file that includes only from the layers below it.
#include "base/errors.hpp"
#include "infra/paths.hpp"
