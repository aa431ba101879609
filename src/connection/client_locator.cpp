#include "connection/client_locator.h"

namespace halvorin {

std::string find_rustdesk_path(const Folders& /*folders*/) { return "/opt/halvorin/rustdesk"; }

} // namespace halvorin
