// A stand-in for the remote-desktop client as it behaves once a copy of it runs.
//
// Started with "--connect ID" or "--file-transfer ID" (and "--password P"), it appends its
// arguments as one JSON array line to the file named by HALVORIN_FAKE_CLIENT_LOG, like the
// plain fake client. Then:
// - when a copy owns the name org.rustdesk.rustdesk on the session bus, it hands the session to
//   that copy over the bus and exits with status 0;
// - otherwise, when HALVORIN_FAKE_CLIENT_EXIT holds a number, it exits at once with it;
// - otherwise it becomes the copy itself.
// Started without a session, it becomes the copy. The copy owns the bus name, keeps a hidden main
// window titled APP (HALVORIN_FAKE_CLIENT_APP, "RustDesk" when unset), and shows sessions in
// windows titled "LABEL - Remote Desktop - APP" or "LABEL - File Transfer - APP" after their
// active tab. LABEL is the alias that HALVORIN_FAKE_CLIENT_ALIASES gives the ID ("ID=alias;...")
// or else the ID, followed by "@HOST" where HALVORIN_FAKE_CLIENT_HOSTS names the peer's host
// ("ID=HOST;...") and the label does not hold it already. File transfers are tabs of one window;
// remote-control sessions too when HALVORIN_FAKE_CLIENT_TABS is set, else each has a window of
// its own. A new tab becomes the active one; the bus method ShowTab(ID) makes another one active.
// Its windows carry _NET_WM_PID; WM_DELETE_WINDOW hides a window with its tabs, and once none is
// shown the copy ends with status 0. It also ends when it is killed.

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr const char* bus_name = "org.rustdesk.rustdesk";
constexpr const char* object_path = "/com/halvorin/StandIn";
constexpr const char* interface_name = "com.halvorin.StandIn";
constexpr const char* introspection = "<node><interface name='com.halvorin.StandIn'>"
                                      "<method name='Open'><arg type='s' direction='in'/>"
                                      "<arg type='s' direction='in'/></method>"
                                      "<method name='ShowTab'><arg type='s' direction='in'/>"
                                      "</method>"
                                      "</interface></node>";

struct Session {
    std::string kind; // "--connect" or "--file-transfer"
    std::string id;
};

void log_arguments(int argc, char** argv) {
    const char* log = std::getenv("HALVORIN_FAKE_CLIENT_LOG");
    if (log == nullptr || *log == '\0') {
        return;
    }
    const std::string line = nlohmann::json(std::vector<std::string>(argv + 1, argv + argc))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "\n";
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (::write(fd, line.data(), line.size()) < 0) {
            // The test that reads the log finds the line missing.
        }
        ::close(fd);
    }
}

std::optional<Session> requested_session(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--connect" || argument == "--file-transfer") {
            return Session{std::string(argument), argv[i + 1]};
        }
    }
    return std::nullopt;
}

// The value that a "KEY=value;KEY=value" variable gives the key.
std::optional<std::string> listed_value(const char* variable, const std::string& key) {
    const char* listed = std::getenv(variable);
    std::string_view rest = listed != nullptr ? listed : "";
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view pair = rest.substr(0, end);
        if (const auto equals = pair.find('='); equals != std::string_view::npos) {
            if (pair.substr(0, equals) == key) {
                return std::string(pair.substr(equals + 1));
            }
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::nullopt;
}

std::string app_name() {
    const char* app = std::getenv("HALVORIN_FAKE_CLIENT_APP");
    return app != nullptr && *app != '\0' ? app : "RustDesk";
}

bool opens_tabs(const std::string& kind) {
    const char* tabs = std::getenv("HALVORIN_FAKE_CLIENT_TABS");
    return kind == "--file-transfer" || (tabs != nullptr && *tabs != '\0');
}

std::string window_title(const Session& session) {
    std::string label =
        listed_value("HALVORIN_FAKE_CLIENT_ALIASES", session.id).value_or(session.id);
    if (const auto host = listed_value("HALVORIN_FAKE_CLIENT_HOSTS", session.id);
        host && label.find(*host) == std::string::npos) {
        label += "@" + *host;
    }
    const char* what = session.kind == "--connect" ? " - Remote Desktop - " : " - File Transfer - ";
    return label + what + app_name();
}

GMainLoop* main_loop = nullptr;

class Windows {
  public:
    Windows() : m_x(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        m_pid_atom = atom("_NET_WM_PID");
        m_name_atom = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
    }
    ~Windows() { xcb_disconnect(m_x); }
    bool usable() const { return xcb_connection_has_error(m_x) == 0; }
    int fd() const { return xcb_get_file_descriptor(m_x); }

    void open_main_window() { m_main = create(app_name(), false); }

    // A tab of the shown window of its kind, or a window of its own.
    void open_session(const Session& session) {
        if (opens_tabs(session.kind)) {
            for (auto& [window, shown] : m_sessions) {
                if (shown.kind == session.kind) {
                    shown.tabs.push_back(session.id);
                    show_tab(window, shown.tabs.size() - 1);
                    return;
                }
            }
        }
        const xcb_window_t window = create(window_title(session), true);
        m_sessions[window] = {session.kind, {session.id}};
    }

    void show_tab(const std::string& id) {
        for (auto& [window, shown] : m_sessions) {
            if (const auto tab = std::ranges::find(shown.tabs, id); tab != shown.tabs.end()) {
                show_tab(window, static_cast<std::size_t>(tab - shown.tabs.begin()));
            }
        }
    }

    // Closes the windows that were asked to close; the main window only hides, as the client's.
    void handle_events() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_x)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == m_protocols && message->data.data32[0] == m_delete) {
                    close(message->window);
                }
            }
            std::free(event);
        }
    }

  private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_x,
            xcb_intern_atom(m_x, 0, static_cast<std::uint16_t>(std::string_view(name).size()),
                            name),
            nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    }
    struct Shown {
        std::string kind;
        std::vector<std::string> tabs;
    };

    xcb_window_t create(const std::string& title, bool shown) {
        const xcb_window_t window = xcb_generate_id(m_x);
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(m_x, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 320, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, m_pid_atom, XCB_ATOM_CARDINAL, 32,
                            1, &pid);
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, m_protocols, XCB_ATOM_ATOM, 32, 1,
                            &m_delete);
        set_title(window, title);
        if (shown) {
            xcb_map_window(m_x, window);
        }
        sync();
        return window;
    }
    void set_title(xcb_window_t window, const std::string& title) {
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, m_name_atom, m_utf8, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                            8, static_cast<std::uint32_t>(title.size()), title.data());
    }
    // The window's title follows its active tab.
    void show_tab(xcb_window_t window, std::size_t tab) {
        const Shown& shown = m_sessions.at(window);
        set_title(window, window_title(Session{shown.kind, shown.tabs.at(tab)}));
        sync();
    }
    // Closing hides a window and ends its tabs; with nothing shown any more the copy ends.
    void close(xcb_window_t window) {
        if (window == m_main) {
            return;
        }
        const auto found = m_sessions.find(window);
        if (found == m_sessions.end()) {
            return;
        }
        xcb_unmap_window(m_x, window);
        m_sessions.erase(found);
        sync();
        if (m_sessions.empty()) {
            g_main_loop_quit(main_loop);
        }
    }
    // Whoever hears of a window from us afterwards finds it on the display.
    void sync() { std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr)); }

    xcb_connection_t* m_x;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pid_atom = 0;
    xcb_atom_t m_name_atom = 0;
    xcb_atom_t m_utf8 = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_delete = 0;
    xcb_window_t m_main = 0;
    std::map<xcb_window_t, Shown> m_sessions;
};

// Hands the session to the copy; false when no copy owns the name.
bool hand_over(GDBusConnection* bus, const Session& session) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, bus_name, object_path, interface_name, "Open",
        g_variant_new("(ss)", session.kind.c_str(), session.id.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* windows = static_cast<Windows*>(data);
    const gchar* kind = nullptr;
    const gchar* id = nullptr;
    if (std::string_view(method) == "ShowTab") {
        g_variant_get(parameters, "(&s)", &id);
        windows->show_tab(id);
    } else {
        g_variant_get(parameters, "(&s&s)", &kind, &id);
        windows->open_session(Session{kind, id});
    }
    windows->handle_events();
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

gboolean on_x_events(gint, GIOCondition, gpointer data) {
    static_cast<Windows*>(data)->handle_events();
    return G_SOURCE_CONTINUE;
}

int serve(GDBusConnection* bus, const std::optional<Session>& session) {
    Windows windows;
    if (!windows.usable()) {
        return 4;
    }
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    if (node == nullptr ||
        g_dbus_connection_register_object(bus, object_path, node->interfaces[0], &vtable, &windows,
                                          nullptr, &error) == 0) {
        return 5;
    }
    // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1: we are the owner now.
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name, 4U), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    guint32 answer = 0;
    if (owned != nullptr) {
        g_variant_get(owned, "(u)", &answer);
        g_variant_unref(owned);
    }
    if (answer != 1) {
        return 6;
    }
    windows.open_main_window();
    if (session) {
        windows.open_session(*session);
    }
    g_unix_fd_add(windows.fd(), G_IO_IN, on_x_events, &windows);
    main_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(main_loop);
    // At once and with status 0, as the client ends: no exit handler (a leak check in a
    // sanitizer build) may change how it ended.
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    log_arguments(argc, argv);
    const std::optional<Session> session = requested_session(argc, argv);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        return 7;
    }
    g_dbus_connection_set_exit_on_close(bus, TRUE);
    if (session) {
        if (hand_over(bus, *session)) {
            return 0;
        }
        if (const char* exit_now = std::getenv("HALVORIN_FAKE_CLIENT_EXIT");
            exit_now != nullptr && *exit_now != '\0') {
            return std::atoi(exit_now);
        }
    }
    return serve(bus, session);
}
