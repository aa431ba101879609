#include "connection/client_aliases.h"

namespace halvorin {

std::vector<std::string> client_aliases(const Folders& /*folders*/,
                                        std::string_view /*rustdesk_id*/) {
    return {};
}

} // namespace halvorin
