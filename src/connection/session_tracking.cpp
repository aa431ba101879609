#include "connection/session_tracking.h"

#include <algorithm>

namespace halvorin {

namespace {

constexpr std::string_view remote_desktop_suffix = " - Remote Desktop - RustDesk";

std::string without_blanks(std::string_view text) {
    std::string kept(text);
    std::erase(kept, ' ');
    return kept;
}

std::string failed_start_text(const ProcessEnd& end) {
    std::string text = "Failed to launch: the client ended at once";
    if (end.kind == ProcessEnd::Kind::Exited && end.code != 0) {
        text += " with exit status " + std::to_string(end.code);
    }
    return text;
}

bool has_session_window(ClientView& client, std::uint32_t pid, const PcConnection* connection) {
    const auto& windows = client.open_windows(pid);
    if (!windows) {
        return true; // nothing to go by but the process
    }
    return connection != nullptr && std::ranges::any_of(*windows, [&](const ClientWindow& window) {
               return is_session_window(window.title, *connection);
           });
}

// A client that ended within the grace: handed over, or a failed start.
SessionVerdict judge_early_end(const TrackedSession& session, ProcessControl& processes,
                               ClientView& client) {
    const ProcessEnd end = processes.end_of(session.pid);
    // A signal ended it (a kill, or a crash): a drop like any other, not a refused start.
    if (end.kind == ProcessEnd::Kind::Signalled) {
        return SessionVerdict::dropped();
    }
    if (end.kind == ProcessEnd::Kind::Exited && end.code != 0) {
        return SessionVerdict::failed_start(failed_start_text(end));
    }
    const auto copy = client.running_copy();
    if (!copy || *copy == session.pid || !processes.is_running(*copy)) {
        return SessionVerdict::failed_start(failed_start_text(end));
    }
    // Its window may open a moment later; it is looked for once the grace is over. Where windows
    // cannot be listed, an end with status 0 (or one the system does not tell) is the hand-off.
    return SessionVerdict::handed_over(*copy);
}

} // namespace

bool is_session_window(std::string_view title, const PcConnection& connection) {
    if (!title.ends_with(remote_desktop_suffix)) {
        return false;
    }
    const std::string_view label = title.substr(0, title.size() - remote_desktop_suffix.size());
    if (label.empty()) {
        return false;
    }
    if (label == connection.name) {
        return true;
    }
    const std::string id = without_blanks(connection.rustdesk_id);
    return !id.empty() && without_blanks(label) == id;
}

std::optional<std::uint32_t> ClientView::running_copy() {
    if (!m_running_copy) {
        m_running_copy = m_windows != nullptr ? m_windows->running_copy() : std::nullopt;
    }
    return *m_running_copy;
}

const std::optional<std::vector<ClientWindow>>& ClientView::open_windows(std::uint32_t pid) {
    auto found = m_open_windows.find(pid);
    if (found == m_open_windows.end()) {
        auto windows = m_windows != nullptr ? m_windows->open_windows(pid) : std::nullopt;
        found = m_open_windows.emplace(pid, std::move(windows)).first;
    }
    return found->second;
}

void ClientView::close(const ClientWindow& window) {
    // A window that is gone already, or that refuses, leaves nothing for us to do.
    if (m_windows != nullptr) {
        (void)m_windows->close(window.handle);
    }
}

std::vector<ClientWindow> ClientView::session_windows(std::uint32_t pid,
                                                      const PcConnection& connection) {
    std::vector<ClientWindow> found;
    if (const auto& windows = open_windows(pid)) {
        std::ranges::copy_if(*windows, std::back_inserter(found), [&](const ClientWindow& w) {
            return is_session_window(w.title, connection);
        });
    }
    return found;
}

bool lives_in_copy(const TrackedSession& session, ClientView& client) {
    return session.handed_over || client.running_copy() == session.pid;
}

SessionVerdict judge_session(const TrackedSession& session, const PcConnection* connection,
                             ProcessControl& processes, ClientView& client,
                             std::chrono::milliseconds now) {
    const bool settled = now - session.started >= start_grace;
    if (!processes.is_running(session.pid)) {
        if (session.handed_over) {
            return SessionVerdict::dropped();
        }
        if (!settled) {
            return judge_early_end(session, processes, client);
        }
        // No check came during the grace: the session lives on where its window is open.
        if (const auto copy = client.running_copy();
            copy && *copy != session.pid && connection != nullptr &&
            !client.session_windows(*copy, *connection).empty() && processes.is_running(*copy)) {
            return SessionVerdict::handed_over(*copy);
        }
        return SessionVerdict::dropped();
    }
    // A copy holds many sessions: this one lives while its window is open.
    if (settled && lives_in_copy(session, client) &&
        !has_session_window(client, session.pid, connection)) {
        return SessionVerdict::dropped();
    }
    return SessionVerdict::live();
}

} // namespace halvorin
