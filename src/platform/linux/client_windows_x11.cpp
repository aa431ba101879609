#include "platform/linux/client_windows_linux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace halvorin {

namespace {

// xcb hands out replies and errors as malloc memory that the caller must release with free.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Reparenting window managers put a frame, sometimes two, around a program's window.
constexpr int frame_depth = 3;
constexpr std::uint32_t longest_title = 4096; // in 32-bit units
constexpr std::uint32_t normal_state = 1;     // WM_STATE of a window the manager shows
constexpr std::uint32_t iconic_state = 3;     // WM_STATE of a minimised window

class XConnection {
  public:
    // xcb_connect returns a connection object even when it fails, so the destructor can disconnect
    // in either case. Check `usable` before the other methods: a failed connection has no setup
    // data to read the screens from.
    XConnection() : m_connection(xcb_connect(nullptr, nullptr)) {}
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    ~XConnection() { xcb_disconnect(m_connection); }

    bool usable() const { return xcb_connection_has_error(m_connection) == 0; }
    xcb_connection_t* get() const { return m_connection; }

    // The 0 in the request lets the server create an unknown atom, so XCB_ATOM_NONE comes back
    // only when the request itself fails.
    xcb_atom_t atom(const char* name) const {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    std::vector<xcb_window_t> top_level_windows() const {
        std::vector<xcb_window_t> roots;
        // A display can have several screens, each with a root window of its own.
        for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); screen.rem;
             xcb_screen_next(&screen)) {
            roots.push_back(screen.data->root);
        }
        return children_of(roots);
    }

    // All requests go out before the first reply is awaited, so fifty parents cost about one round
    // trip instead of fifty.
    std::vector<xcb_window_t> children_of(const std::vector<xcb_window_t>& parents) const {
        std::vector<xcb_query_tree_cookie_t> cookies;
        for (const xcb_window_t parent : parents) {
            cookies.push_back(xcb_query_tree(m_connection, parent));
        }
        std::vector<xcb_window_t> children;
        for (const auto cookie : cookies) {
            // A window that went away meanwhile has no children.
            const Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(m_connection, cookie, nullptr));
            if (tree) {
                const xcb_window_t* first = xcb_query_tree_children(tree.get());
                children.insert(children.end(), first,
                                first + xcb_query_tree_children_length(tree.get()));
            }
        }
        return children;
    }

  private:
    xcb_connection_t* m_connection;
};

Reply<xcb_get_property_reply_t> property_reply(const XConnection& x,
                                               xcb_get_property_cookie_t cookie) {
    // With a null error pointer xcb discards the error, and a window that is gone yields just a
    // null reply.
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(x.get(), cookie, nullptr));
}

std::optional<std::uint32_t> first_cardinal(const xcb_get_property_reply_t* reply) {
    // The length is in bytes, so 4 means one 32-bit value. A missing property has format 0 and is
    // turned away here as well.
    if (reply == nullptr || reply->format != 32 || xcb_get_property_value_length(reply) < 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

std::string property_text(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) {
        return {};
    }
    // Property data has no terminating zero, so the length must come from the reply.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

// WM_NAME of type STRING is Latin-1.
std::string utf8_from_latin1(std::string_view text) {
    std::string utf8;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Latin-1 bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then
            // 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

// Every window of the process, shown or not, at the top level or inside frames.
std::vector<xcb_window_t> windows_of(const XConnection& x, xcb_atom_t pid_atom, std::uint32_t pid) {
    std::vector<xcb_window_t> found;
    std::vector<xcb_window_t> level = x.top_level_windows();
    // Depths 0, 1 and 2 are searched: the top-level windows and two levels inside them.
    for (int depth = 0; depth < frame_depth && !level.empty(); ++depth) {
        std::vector<xcb_get_property_cookie_t> cookies;
        for (const xcb_window_t window : level) {
            cookies.push_back(
                xcb_get_property(x.get(), 0, window, pid_atom, XCB_ATOM_CARDINAL, 0, 1));
        }
        std::vector<xcb_window_t> frames;
        for (std::size_t i = 0; i < level.size(); ++i) {
            // `cookies[i]` belongs to `level[i]`, so both lists must keep the same order.
            const auto owner = first_cardinal(property_reply(x, cookies[i]).get());
            if (!owner) {
                // Only windows without a process id are taken for frames and searched further. One
                // that has an id is either kept or dropped, and its children are not looked at.
                frames.push_back(level[i]);
            } else if (*owner == pid) {
                found.push_back(level[i]);
            }
        }
        level = x.children_of(frames);
    }
    return found;
}

bool wayland_session() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display != nullptr && *display != '\0';
}

} // namespace

std::optional<std::vector<ClientWindow>> LinuxClientWindows::open_windows(std::uint32_t pid) {
    const XConnection x;
    if (!x.usable()) {
        return std::nullopt;
    }
    const xcb_atom_t pid_atom = x.atom("_NET_WM_PID");
    const xcb_atom_t net_name = x.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    const xcb_atom_t wm_state = x.atom("WM_STATE");
    const std::vector<xcb_window_t> windows = windows_of(x, pid_atom, pid);
    // Under Wayland a program that shows no X window at all keeps its windows out of our sight.
    if (windows.empty() && wayland_session()) {
        return std::nullopt;
    }
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t net_title;
        xcb_get_property_cookie_t title;
    };
    std::vector<Asked> asked;
    for (const xcb_window_t window : windows) {
        asked.push_back({
            xcb_get_window_attributes(x.get(), window),
            xcb_get_property(x.get(), 0, window, wm_state, wm_state, 0, 1),
            xcb_get_property(x.get(), 0, window, net_name, utf8, 0, longest_title),
            xcb_get_property(x.get(), 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             longest_title),
        });
    }
    std::vector<ClientWindow> open;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.get(), asked[i].attributes, nullptr));
        const auto state = first_cardinal(property_reply(x, asked[i].state).get());
        const auto net_title = property_reply(x, asked[i].net_title);
        const auto title = property_reply(x, asked[i].title);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // Window managers unmap minimised windows and those on other workspaces, which are
        // still open; a window the program hid is Withdrawn, or has no state at all.
        if (!shown && state != normal_state && state != iconic_state) {
            continue;
        }
        std::string text = property_text(net_title.get());
        if (text.empty() && title) {
            text = title->type == XCB_ATOM_STRING ? utf8_from_latin1(property_text(title.get()))
                                                  : property_text(title.get());
        }
        open.push_back({windows[i], std::move(text)});
    }
    return open;
}

Result<void> LinuxClientWindows::close(std::uint64_t handle) {
    // X window ids have 32 bits. Without this check the cast below would cut 0x100000001 down to 1
    // and address a different window.
    if (handle == 0 || handle > std::numeric_limits<xcb_window_t>::max()) {
        return fail("no such window");
    }
    const auto window = static_cast<xcb_window_t>(handle);
    const XConnection x;
    if (!x.usable()) {
        return fail("no X display");
    }
    const xcb_atom_t protocols = x.atom("WM_PROTOCOLS");
    const xcb_atom_t delete_window = x.atom("WM_DELETE_WINDOW");
    // This reply serves twice: it shows that the window still exists, and it names the root that
    // the second way of closing needs.
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
    if (!tree) {
        return fail("the window is gone");
    }
    const auto listed =
        property_reply(x, xcb_get_property(x.get(), 0, window, protocols, XCB_ATOM_ATOM, 0, 64));
    bool takes_delete = false;
    if (listed && listed->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(listed.get()));
        // The length is in bytes and an atom takes 4, so 12 bytes hold three atoms.
        const int count = xcb_get_property_value_length(listed.get()) / 4;
        takes_delete = std::find(atoms, atoms + count, delete_window) != atoms + count;
    }

    // Zeroed first, so the data fields not set below go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    xcb_window_t target = window;
    std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    if (takes_delete) {
        message.type = protocols;
        message.data.data32[0] = delete_window;
        message.data.data32[1] = XCB_CURRENT_TIME;
    } else {
        // The window manager's close, for a window that takes no close request itself.
        message.type = x.atom("_NET_CLOSE_WINDOW");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2; // from a tool acting for the user
        target = tree->root;
        // These masks bring the message to the window manager, which listens for them on the root.
        mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    }
    // The checked send waits for the server's verdict, so the message has been handled before the
    // connection closes. Success means that the request was delivered; the program may still keep
    // its window open.
    const Reply<xcb_generic_error_t> error(xcb_request_check(
        x.get(),
        xcb_send_event_checked(x.get(), 0, target, mask, reinterpret_cast<const char*>(&message))));
    if (error) {
        return fail("the window is gone");
    }
    return {};
}

} // namespace halvorin
