#pragma once

#include "connection/pc_connection.h"
#include "platform/environment.h"

#include <chrono>
#include <cstdint>
#include <optional>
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
};

// Whether the window title is that of the PC's remote-control session: "LABEL - Remote Desktop
// - RustDesk", LABEL being the client's alias for the peer (our name, when the operator gave
// both the same) or its ID, blanks aside.
bool is_session_window(std::string_view title, const PcConnection& connection);

// What one operation learns about the running copy and the windows of processes, each asked of
// the system at most once. Without `windows`, no copy is ever found.
class ClientView {
  public:
    explicit ClientView(ClientWindows* windows) : m_windows(windows) {}

    std::optional<std::uint32_t> running_copy();
    const std::optional<std::vector<ClientWindow>>& open_windows(std::uint32_t pid);
    // The PC's session windows in that process; empty where windows cannot be listed.
    std::vector<ClientWindow> session_windows(std::uint32_t pid, const PcConnection& connection);
    void close(const ClientWindow& window);

  private:
    ClientWindows* m_windows;
    std::optional<std::optional<std::uint32_t>> m_running_copy;
    std::unordered_map<std::uint32_t, std::optional<std::vector<ClientWindow>>> m_open_windows;
};

struct SessionVerdict {
    enum class Kind : std::uint8_t { Live, HandedOver, FailedStart, Dropped };
    Kind kind = Kind::Live;
    // HandedOver: the running copy that holds the session now.
    std::uint32_t copy = 0;
    // FailedStart: what the record's error says.
    std::string failure;

    static SessionVerdict live() { return {}; }
    static SessionVerdict dropped() { return with(Kind::Dropped); }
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

  private:
    static SessionVerdict with(Kind kind) {
        SessionVerdict verdict;
        verdict.kind = kind;
        return verdict;
    }
};

// Whether the session still lives, was handed to a running copy, never started, or dropped.
// `connection` is the PC's record, when it still has one.
SessionVerdict judge_session(const TrackedSession& session, const PcConnection* connection,
                             ProcessControl& processes, ClientView& client,
                             std::chrono::milliseconds now);

// Whether the session's process is a running copy of the client that may hold other sessions,
// and so must never be killed for this one.
bool lives_in_copy(const TrackedSession& session, ClientView& client);

} // namespace halvorin
