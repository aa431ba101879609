#include "desktop/private_desktop.h"
#include "platform/linux/client_windows_linux.h"
#include "support/test_environment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace halvorin {
namespace {

using testing::Child;
using testing::eventually;
using testing::ScopedVariable;

// The session bus and the X display of a private desktop, and the stand-in client on them.
class LinuxClientWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!desktop.ready()) {
            GTEST_SKIP() << desktop.missing();
        }
    }
    Child start_client(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), HALVORIN_HANDOFF_CLIENT_PATH);
        auto child = Child::start(arguments);
        EXPECT_TRUE(child);
        return std::move(*child);
    }
    // No answer from the seam and an empty list both come back as no titles, so a test that must
    // tell them apart calls open_windows itself.
    std::vector<std::string> titles_of(pid_t pid) {
        std::vector<std::string> titles;
        if (const auto windows = seam.open_windows(static_cast<std::uint32_t>(pid))) {
            for (const ClientWindow& window : *windows) {
                titles.push_back(window.title);
            }
        }
        std::ranges::sort(titles);
        return titles;
    }

    testing::PrivateDesktop desktop;
    ScopedVariable aliases{"HALVORIN_FAKE_CLIENT_ALIASES", "42=사무실"};
    LinuxClientWindows seam;
};

TEST_F(LinuxClientWindowsTest, TheCopyIsFoundByItsBusNameAndOnlyItsOpenWindowsAreListed) {
    EXPECT_EQ(seam.running_copy(), std::nullopt);
    Child copy = start_client({"--connect", "42"});
    const auto copy_pid = static_cast<std::uint32_t>(copy.pid());
    // The copy takes the bus name before it opens a window, so the name and the titles each need a
    // wait of their own.
    ASSERT_TRUE(eventually([&] { return seam.running_copy() == copy_pid; }));
    // The hidden main window is not listed.
    ASSERT_TRUE(eventually([&] { return !titles_of(copy.pid()).empty(); }));
    EXPECT_EQ(titles_of(copy.pid()),
              std::vector<std::string>{"사무실 - Remote Desktop - RustDesk"});

    Child launcher = start_client({"--file-transfer", "7", "--password", "p"});
    EXPECT_EQ(launcher.wait(), 0) << "a second client hands over and ends";
    // No wait is needed: the copy answers the launcher only after the new window is on the
    // display, and the launcher ends after that answer.
    EXPECT_EQ(titles_of(copy.pid()),
              (std::vector<std::string>{"7 - File Transfer - RustDesk",
                                        "사무실 - Remote Desktop - RustDesk"}));
    // A program with no window on an X display: listed, with nothing.
    EXPECT_EQ(seam.open_windows(static_cast<std::uint32_t>(::getpid())),
              std::vector<ClientWindow>{});

    copy.stop();
    EXPECT_TRUE(eventually([&] { return !seam.running_copy(); }));
}

TEST_F(LinuxClientWindowsTest, ClosingAsksOnlyThatWindowToClose) {
    Child copy = start_client({"--connect", "1"});
    const auto copy_pid = static_cast<std::uint32_t>(copy.pid());
    ASSERT_TRUE(eventually([&] { return seam.running_copy() == copy_pid; }));
    Child launcher = start_client({"--connect", "2"});
    ASSERT_EQ(launcher.wait(), 0);
    const auto windows = seam.open_windows(copy_pid);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 2U);
    const auto first =
        std::ranges::find(*windows, "1 - Remote Desktop - RustDesk", &ClientWindow::title);
    ASSERT_NE(first, windows->end());

    ASSERT_TRUE(seam.close(first->handle));
    ASSERT_TRUE(eventually([&] { return titles_of(copy.pid()).size() == 1; }));
    EXPECT_EQ(titles_of(copy.pid()), std::vector<std::string>{"2 - Remote Desktop - RustDesk"});
    EXPECT_EQ(seam.running_copy(), copy_pid) << "the copy lives on";
    // The client hides a closed window: asked again, it stays hidden.
    EXPECT_TRUE(seam.close(first->handle));
    EXPECT_EQ(titles_of(copy.pid()), std::vector<std::string>{"2 - Remote Desktop - RustDesk"});
    EXPECT_EQ(seam.close(0x1fffffff).error(), "the window is gone");
    EXPECT_EQ(seam.close(0).error(), "no such window");
}

// Window managers unmap minimised windows and those on other workspaces and keep their WM_STATE;
// a window its program hid is Withdrawn or has no state.
TEST_F(LinuxClientWindowsTest, AnUnmappedWindowIsOpenWhileItsStateIsNormalOrIconic) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    const auto atom = [x](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply->atom;
        std::free(reply);
        return found;
    };
    const xcb_atom_t pid_atom = atom("_NET_WM_PID");
    const xcb_atom_t wm_state = atom("WM_STATE");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
    const struct {
        const char* title;
        bool mapped;
        std::optional<std::uint32_t> state;
        bool open;
    } cases[] = {
        {"shown, no window manager", true, std::nullopt, true},
        {"shown", true, 1, true},
        {"on another workspace", false, 1, true},
        {"minimised", false, 3, true},
        {"hidden by its program", false, 0, false},
        {"never shown", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const xcb_window_t window = xcb_generate_id(x);
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window, root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, pid_atom, XCB_ATOM_CARDINAL, 32, 1,
                            &self);
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(std::strlen(c.title)), c.title);
        if (c.state) {
            const std::uint32_t value[2] = {*c.state, XCB_NONE};
            xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, wm_state, wm_state, 32, 2, value);
        }
        if (c.mapped) {
            xcb_map_window(x, window);
        }
    }
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    const auto titles = titles_of(::getpid());
    for (const auto& c : cases) {
        EXPECT_EQ(std::ranges::find(titles, c.title) != titles.end(), c.open) << c.title;
    }
    xcb_disconnect(x);
}

TEST_F(LinuxClientWindowsTest, WithoutABusOrADisplayNothingIsFoundAndNoBusIsStarted) {
    Child copy = start_client({"--connect", "1"});
    const auto copy_pid = static_cast<std::uint32_t>(copy.pid());
    ASSERT_TRUE(eventually([&] { return seam.running_copy() == copy_pid; }));
    const auto self = static_cast<std::uint32_t>(::getpid());
    {
        // Wayland: a program without X windows keeps its windows out of our sight.
        ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-0");
        // The same process gave an empty list without WAYLAND_DISPLAY; here the answer must be
        // "unknown" instead.
        EXPECT_EQ(seam.open_windows(self), std::nullopt);
        EXPECT_EQ(seam.open_windows(copy_pid)->size(), 1U);
    }
    {
        ScopedVariable no_display("DISPLAY", nullptr);
        EXPECT_EQ(seam.open_windows(copy_pid), std::nullopt);
        EXPECT_FALSE(seam.close(1));
    }
    testing::TemporaryFolder runtime;
    // The copy still runs and owns its name on the private bus, so finding nothing comes from the
    // missing address. The empty runtime folder would show a bus socket left there by the lookup.
    ScopedVariable no_address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedVariable runtime_folder("XDG_RUNTIME_DIR", runtime.path().c_str());
    EXPECT_EQ(seam.running_copy(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

} // namespace
} // namespace halvorin
