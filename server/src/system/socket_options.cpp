/*
 * Sets one flag, which must be in place before the socket is bound.
 */
#include "system/socket_options.h"

#include <sys/socket.h>

namespace halvorin::account {

void set_listen_socket_options(int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

} // namespace halvorin::account
