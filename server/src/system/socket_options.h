#pragma once

namespace halvorin::account {

// SO_REUSEADDR alone: a quick restart can take its port again, but a second instance on the
// same port fails to start instead of silently sharing it (as SO_REUSEPORT would allow).
void set_listen_socket_options(int socket);

} // namespace halvorin::account
