#include "platform/linux/client_windows_linux.h"

#include <cstdlib>
#include <filesystem>
#include <gio/gio.h>
#include <memory>
#include <string>

namespace halvorin {

namespace {

// The well-known name that the client's running copy holds on the session bus.
constexpr const char* client_bus_name = "org.rustdesk.rustdesk";
// A bus that hangs must not hold the manager's lock for long.
constexpr int call_timeout_ms = 2000;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct CharFree {
    void operator()(gchar* text) const { g_free(text); }
};

// The session bus as the client finds it. Left to GIO, a missing address would make it start
// a bus of its own through dbus-launch.
std::optional<std::string> session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return address;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return std::nullopt;
    }
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code error;
    if (!std::filesystem::is_socket(socket, error)) {
        return std::nullopt;
    }
    const std::unique_ptr<gchar, CharFree> escaped(g_dbus_address_escape_value(socket.c_str()));
    return "unix:path=" + std::string(escaped.get());
}

} // namespace

std::optional<std::uint32_t> LinuxClientWindows::running_copy() {
    const auto address = session_bus_address();
    if (!address) {
        return std::nullopt;
    }
    GError* raw_error = nullptr;
    const std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (!bus) {
        return std::nullopt;
    }
    // Answers with an error when nobody owns the name.
    const std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", client_bus_name), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &raw_error));
    error.reset(raw_error);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (!reply) {
        return std::nullopt;
    }
    guint32 pid = 0;
    g_variant_get(reply.get(), "(u)", &pid);
    if (pid == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(pid);
}

} // namespace halvorin
