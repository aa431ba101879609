/*
 * Turns a status kind into its fixed name; the switch has no default, and a value outside the
 * enumeration ends up as "Error".
 */
#include "connection/pc_connection.h"

namespace halvorin {

const char* status_kind_name(ConnectionStatus::Kind kind) {
    switch (kind) {
    case ConnectionStatus::Kind::Disconnected:
        return "Disconnected";
    case ConnectionStatus::Kind::Connecting:
        return "Connecting";
    case ConnectionStatus::Kind::Connected:
        return "Connected";
    case ConnectionStatus::Kind::Reconnecting:
        return "Reconnecting";
    case ConnectionStatus::Kind::Error:
        return "Error";
    }
    return "Error";
}

} // namespace halvorin
