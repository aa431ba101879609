// What an operator's keyboard and window manager would give a program's windows, for the
// end-to-end tests, whose display has no window manager and whose driver hands keys to the page
// past the window:
//   halvorin_x11_input close PID         the close button: a WM_DELETE_WINDOW request, which
//                                        the program may answer by staying open
//   halvorin_x11_input keys PID KEY...   each KEY ("F5", "ctrl+r", "ctrl+shift+i", "x", "End")
//                                        pressed and released in the program's window
//   halvorin_x11_input right-click PID X Y   the right mouse button at X, Y of that window
//   halvorin_x11_input windows PID       how many windows the program shows (a menu is one)
#include "platform/linux/client_windows_linux.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The few key names the tests use, as X key symbols.
std::optional<std::uint32_t> keysym_of(std::string_view name) {
    if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7f) {
        return static_cast<std::uint32_t>(name[0]);
    }
    if (name.size() >= 2 && name[0] == 'F') {
        const int n = std::atoi(std::string(name.substr(1)).c_str());
        if (n >= 1 && n <= 24) {
            return 0xffbe + static_cast<std::uint32_t>(n - 1);
        }
    }
    constexpr std::pair<std::string_view, std::uint32_t> named[] = {
        {"Left", 0xff51}, {"Right", 0xff53}, {"End", 0xff57}, {"Home", 0xff50}, {"Escape", 0xff1b}};
    for (const auto& [key, sym] : named) {
        if (key == name) {
            return sym;
        }
    }
    return std::nullopt;
}

class Keyboard {
  public:
    explicit Keyboard(xcb_connection_t* x) : m_x(x) {
        const xcb_setup_t* setup = xcb_get_setup(x);
        m_first = setup->min_keycode;
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        m_map.reset(xcb_get_keyboard_mapping_reply(x, xcb_get_keyboard_mapping(x, m_first, count),
                                                   nullptr));
    }
    // The key code and whether Shift is needed to give the symbol.
    std::optional<std::pair<xcb_keycode_t, bool>> code_of(std::uint32_t sym) const {
        if (!m_map) {
            return std::nullopt;
        }
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m_map.get());
        const int per = m_map->keysyms_per_keycode;
        const int codes = xcb_get_keyboard_mapping_keysyms_length(m_map.get()) / per;
        for (int level = 0; level < std::min(per, 2); ++level) {
            for (int code = 0; code < codes; ++code) {
                if (syms[code * per + level] == sym) {
                    return std::pair{static_cast<xcb_keycode_t>(m_first + code), level == 1};
                }
            }
        }
        return std::nullopt;
    }

  private:
    xcb_connection_t* m_x;
    xcb_keycode_t m_first = 0;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeReply> m_map;
};

bool send_key(xcb_connection_t* x, xcb_window_t window, const Keyboard& keyboard,
              std::string_view chord) {
    std::uint16_t state = 0;
    std::string_view key = chord;
    for (std::size_t plus; key.size() > 1 && (plus = key.find('+')) != std::string_view::npos;) {
        const std::string_view modifier = key.substr(0, plus);
        if (modifier == "ctrl") {
            state |= XCB_MOD_MASK_CONTROL;
        } else if (modifier == "shift") {
            state |= XCB_MOD_MASK_SHIFT;
        } else if (modifier == "alt") {
            state |= XCB_MOD_MASK_1;
        } else {
            return false;
        }
        key = key.substr(plus + 1);
    }
    const auto sym = keysym_of(key);
    const auto code = sym ? keyboard.code_of(*sym) : std::nullopt;
    if (!code) {
        return false;
    }
    if (code->second) {
        state |= XCB_MOD_MASK_SHIFT;
    }
    // Real key presses through XTEST, as a keyboard gives them: the modifiers first.
    std::vector<xcb_keycode_t> held;
    for (const auto& [mask, sym] :
         {std::pair{XCB_MOD_MASK_CONTROL, 0xffe3U}, std::pair{XCB_MOD_MASK_SHIFT, 0xffe1U},
          std::pair{XCB_MOD_MASK_1, 0xffe9U}}) {
        if ((state & mask) != 0) {
            const auto modifier = keyboard.code_of(sym);
            if (!modifier) {
                return false;
            }
            held.push_back(modifier->first);
        }
    }
    // One at a time, each answered before the next: the program sees them in order and none is
    // lost when this tool ends.
    bool sent = true;
    const auto fake = [&](std::uint8_t type, xcb_keycode_t code) {
        std::unique_ptr<xcb_generic_error_t, FreeReply> error(xcb_request_check(
            x, xcb_test_fake_input_checked(x, type, code, XCB_CURRENT_TIME, window, 0, 0, 0)));
        sent = sent && !error;
    };
    for (const xcb_keycode_t modifier : held) {
        fake(XCB_KEY_PRESS, modifier);
    }
    fake(XCB_KEY_PRESS, code->first);
    fake(XCB_KEY_RELEASE, code->first);
    for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier) {
        fake(XCB_KEY_RELEASE, *modifier);
    }
    return sent;
}

bool right_click(xcb_connection_t* x, xcb_window_t window, int left, int top) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> at(
        xcb_translate_coordinates_reply(x,
                                        xcb_translate_coordinates(x, window, root,
                                                                  static_cast<std::int16_t>(left),
                                                                  static_cast<std::int16_t>(top)),
                                        nullptr));
    if (!at) {
        return false;
    }
    constexpr std::uint8_t right_button = 3;
    bool sent = true;
    const auto fake = [&](std::uint8_t type, std::uint8_t detail, std::int16_t x_at,
                          std::int16_t y_at) {
        std::unique_ptr<xcb_generic_error_t, FreeReply> error(
            xcb_request_check(x, xcb_test_fake_input_checked(x, type, detail, XCB_CURRENT_TIME,
                                                             root, x_at, y_at, 0)));
        sent = sent && !error;
    };
    fake(XCB_MOTION_NOTIFY, 0, at->dst_x, at->dst_y);
    fake(XCB_BUTTON_PRESS, right_button, 0, 0);
    fake(XCB_BUTTON_RELEASE, right_button, 0, 0);
    return sent;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view action = argc > 2 ? argv[1] : "";
    if ((action != "close" || argc != 3) && (action != "keys" || argc < 4) &&
        (action != "right-click" || argc != 5) && (action != "windows" || argc != 3)) {
        std::fputs("usage: halvorin_x11_input close PID | keys PID KEY... | right-click PID X Y | "
                   "windows PID\n",
                   stderr);
        return 2;
    }
    const auto pid = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    halvorin::LinuxClientWindows windows;
    const auto open = windows.open_windows(pid);
    if (action == "windows") {
        std::printf("%zu\n", open ? open->size() : 0);
        return 0;
    }
    if (!open || open->empty()) {
        std::fprintf(stderr, "halvorin_x11_input: process %s shows no window\n", argv[2]);
        return 1;
    }
    if (action == "close") {
        for (const auto& window : *open) {
            if (auto closed = windows.close(window.handle); !closed) {
                std::fprintf(stderr, "halvorin_x11_input: %s\n", closed.error().c_str());
                return 1;
            }
        }
        return 0;
    }
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x) != 0) {
        std::fputs("halvorin_x11_input: no X display\n", stderr);
        return 1;
    }
    const Keyboard keyboard(x);
    // The display has no window manager to give the window the keyboard.
    const auto window = static_cast<xcb_window_t>(open->front().handle);
    std::unique_ptr<xcb_generic_error_t, FreeReply> refused(xcb_request_check(
        x, xcb_set_input_focus_checked(x, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME)));
    if (action == "right-click") {
        const bool clicked = right_click(x, window, std::atoi(argv[3]), std::atoi(argv[4]));
        xcb_disconnect(x);
        return clicked ? 0 : 1;
    }
    int status = 0;
    for (int i = 3; i < argc; ++i) {
        if (!send_key(x, window, keyboard, argv[i])) {
            std::fprintf(stderr, "halvorin_x11_input: no such key %s\n", argv[i]);
            status = 2;
        }
    }
    xcb_flush(x);
    xcb_disconnect(x);
    return status;
}
