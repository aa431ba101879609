#include "connection/connection_manager.h"

namespace halvorin {} // namespace halvorin
