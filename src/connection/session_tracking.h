#pragma once

#include "connection/pc_connection.h"
#include "platform/environment.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvorin {

// A client that ends this soon after its start has handed its session to a running copy, or
// failed to start. Longer than the page's 10-second health tick, so that the first check
// after a start still sees the start.
inline constexpr std::chrono::milliseconds start_grace = std::chrono::seconds(20);

// The remote-control session of one PC, in the process that holds it.
struct TrackedSession {
    // The client we started, or the running copy it handed the session to.
    std::uint32_t pid = 0;
    bool handed_over = false;
    std::chrono::milliseconds started{};
    bool reconnect_try = false;
    // The copy's remote-desktop windows that may hold the session as a tab that is not shown:
    // those open when it started, until a window showing the PC is seen; then that one.
    std::vector<std::uint64_t> windows;
    // A window showing the PC has been seen.
    bool shown = false;
};

// The label of a remote-desktop window's title ("LABEL - Remote Desktop - APP", APP the app
// name of the client under its own name or of the product's own build), or nothing for any
// other window. Both names are taken whichever client we start: the copy that a session is
// handed to may be the other one.
std::optional<std::string_view> remote_desktop_label(std::string_view title);

// Whether the label names the PC: its ID (blanks aside), its name or an alias the client holds
// for it, each optionally followed by "@" and the peer's host name.
bool label_names_pc(std::string_view label, const PcConnection& connection,
                    std::span<const std::string> aliases);

// What one operation learns about the running copy, processes and their windows, each asked of
// the system at most once. Without `windows`, no copy is ever found.
class ClientView {
  public:
    ClientView(ProcessControl& processes, ClientWindows* windows, const Folders* folders)
        : m_processes(processes), m_windows(windows), m_folders(folders) {}

    ProcessControl& processes() { return m_processes; }
    bool is_running(std::uint32_t pid);
    std::optional<std::uint32_t> running_copy();
    // The copy, when one runs and is not `pid`.
    std::optional<std::uint32_t> other_running_copy(std::uint32_t pid);
    const std::optional<std::vector<ClientWindow>>& open_windows(std::uint32_t pid);
    // The process's windows that show the PC's session; empty where windows cannot be listed.
    std::vector<ClientWindow> session_windows(std::uint32_t pid, const PcConnection& connection);
    // Every remote-desktop window of the process, whichever PC its active tab shows.
    std::vector<std::uint64_t> remote_desktop_windows(std::uint32_t pid);
    bool is_remote_desktop_window_open(std::uint32_t pid, std::uint64_t handle);
    bool shows_pc(const ClientWindow& window, const PcConnection& connection);
    void close(const ClientWindow& window);

  private:
    const std::vector<std::string>& aliases(const PcConnection& connection);

    ProcessControl& m_processes;
    ClientWindows* m_windows;
    const Folders* m_folders;
    std::optional<std::optional<std::uint32_t>> m_running_copy;
    std::unordered_map<std::uint32_t, bool> m_running;
    std::unordered_map<std::uint32_t, std::optional<std::vector<ClientWindow>>> m_open_windows;
    std::unordered_map<std::string, std::vector<std::string>> m_aliases;
};

struct SessionVerdict {
    // Dropped: the client crashed or was killed, which auto-reconnect answers. Closed: the
    // operator closed the session's window, or its client ended with status 0.
    enum class Kind : std::uint8_t { Live, HandedOver, FailedStart, Dropped, Closed };
    Kind kind = Kind::Live;
    // HandedOver: the running copy that holds the session now.
    std::uint32_t copy = 0;
    // FailedStart: what the record's error says.
    std::string failure;

    static SessionVerdict live() { return {}; }
    static SessionVerdict dropped() { return with(Kind::Dropped); }
    static SessionVerdict closed() { return with(Kind::Closed); }
    static SessionVerdict handed_over(std::uint32_t copy) {
        SessionVerdict verdict = with(Kind::HandedOver);
        verdict.copy = copy;
        return verdict;
    }
    static SessionVerdict failed_start(std::string failure) {
        SessionVerdict verdict = with(Kind::FailedStart);
        verdict.failure = std::move(failure);
        return verdict;
    }
    bool lives() const { return kind == Kind::Live || kind == Kind::HandedOver; }

  private:
    static SessionVerdict with(Kind kind) {
        SessionVerdict verdict;
        verdict.kind = kind;
        return verdict;
    }
};

// Whether the session still lives, was handed to a running copy, never started, dropped or was
// closed; a hand-off is written into the session, and so is the window it is seen in.
// `connection` is the PC's record, when it still has one.
SessionVerdict judge_session(TrackedSession& session, const PcConnection* connection,
                             ClientView& client, std::chrono::milliseconds now);

// Whether the session's process is a running copy of the client that may hold other sessions,
// and so must never be killed for this one.
bool lives_in_copy(const TrackedSession& session, ClientView& client);

} // namespace halvorin
