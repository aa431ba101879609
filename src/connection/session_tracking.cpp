#include "connection/session_tracking.h"

#include "connection/client_aliases.h"

#include <algorithm>
#include <array>

namespace halvorin {

namespace {

constexpr std::string_view remote_desktop_infix = " - Remote Desktop - ";
constexpr std::array<std::string_view, 2> client_app_names{"RustDesk", "Halvorin"};

std::string without_blanks(std::string_view text) {
    std::string kept(text);
    std::erase(kept, ' ');
    return kept;
}

// The client adds "@HOST" to a label once it knows the peer's host name.
bool is_label_of(std::string_view label, std::string_view text) {
    if (text.empty() || !label.starts_with(text)) {
        return false;
    }
    return label.size() == text.size() ||
           (label[text.size()] == '@' && label.size() > text.size() + 1);
}

std::string failed_start_text(const ProcessEnd& end) {
    std::string text = "Failed to launch: the client ended at once";
    if (end.kind == ProcessEnd::Kind::Exited && end.code != 0) {
        text += " with exit status " + std::to_string(end.code);
    }
    return text;
}

// A crash or a kill is what auto-reconnect is for; status 0 is the client's own end once the
// operator closed its last window, and an end the system does not tell is taken as that.
SessionVerdict judge_end(const ProcessEnd& end) {
    if (end.kind == ProcessEnd::Kind::Signalled ||
        (end.kind == ProcessEnd::Kind::Exited && end.code != 0)) {
        return SessionVerdict::dropped();
    }
    return SessionVerdict::closed();
}

// A client that ended within the grace: handed over, or a failed start.
SessionVerdict judge_early_end(const TrackedSession& session, ClientView& client) {
    const ProcessEnd end = client.processes().end_of(session.pid);
    // A signal ended it (a kill, or a crash): a drop like any other, not a refused start.
    if (end.kind == ProcessEnd::Kind::Signalled) {
        return SessionVerdict::dropped();
    }
    if (end.kind == ProcessEnd::Kind::Exited && end.code != 0) {
        return SessionVerdict::failed_start(failed_start_text(end));
    }
    const auto copy = client.other_running_copy(session.pid);
    if (!copy) {
        return SessionVerdict::failed_start(failed_start_text(end));
    }
    // Its window may open a moment later; it is looked for once the grace is over. Where windows
    // cannot be listed, an end with status 0 (or one the system does not tell) is the hand-off.
    return SessionVerdict::handed_over(*copy);
}

// Whether the session is still open in the copy: in a window that shows it, or as a tab of a
// window it may live in. Until a window shows it, the remote-desktop windows that open during
// the grace may hold it too: a copy puts new connections into tabs of the window it has.
bool open_in_copy(TrackedSession& session, const PcConnection* connection, ClientView& client,
                  bool settled) {
    if (!client.open_windows(session.pid)) {
        return true; // nothing to go by but the process
    }
    if (connection != nullptr) {
        const auto shown = client.session_windows(session.pid, *connection);
        if (!shown.empty()) {
            session.windows.clear();
            std::ranges::transform(shown, std::back_inserter(session.windows),
                                   &ClientWindow::handle);
            session.shown = true;
            return true;
        }
    }
    if (!session.shown && !settled) {
        for (const std::uint64_t handle : client.remote_desktop_windows(session.pid)) {
            if (std::ranges::find(session.windows, handle) == session.windows.end()) {
                session.windows.push_back(handle);
            }
        }
    }
    return std::ranges::any_of(session.windows, [&](std::uint64_t handle) {
        return client.is_remote_desktop_window_open(session.pid, handle);
    });
}

} // namespace

std::optional<std::string_view> remote_desktop_label(std::string_view title) {
    for (const std::string_view app : client_app_names) {
        if (title.size() > remote_desktop_infix.size() + app.size() && title.ends_with(app) &&
            title.substr(0, title.size() - app.size()).ends_with(remote_desktop_infix)) {
            return title.substr(0, title.size() - app.size() - remote_desktop_infix.size());
        }
    }
    return std::nullopt;
}

bool label_names_pc(std::string_view label, const PcConnection& connection,
                    std::span<const std::string> aliases) {
    if (label.empty()) {
        return false;
    }
    if (is_label_of(without_blanks(label), without_blanks(connection.rustdesk_id)) ||
        is_label_of(label, connection.name)) {
        return true;
    }
    return std::ranges::any_of(aliases,
                               [&](const std::string& alias) { return is_label_of(label, alias); });
}

bool ClientView::is_running(std::uint32_t pid) {
    auto found = m_running.find(pid);
    if (found == m_running.end()) {
        found = m_running.emplace(pid, m_processes.is_running(pid)).first;
    }
    return found->second;
}

std::optional<std::uint32_t> ClientView::running_copy() {
    if (!m_running_copy) {
        m_running_copy = m_windows != nullptr ? m_windows->running_copy() : std::nullopt;
    }
    return *m_running_copy;
}

std::optional<std::uint32_t> ClientView::other_running_copy(std::uint32_t pid) {
    const auto copy = running_copy();
    if (!copy || *copy == pid || !is_running(*copy)) {
        return std::nullopt;
    }
    return copy;
}

const std::optional<std::vector<ClientWindow>>& ClientView::open_windows(std::uint32_t pid) {
    auto found = m_open_windows.find(pid);
    if (found == m_open_windows.end()) {
        auto windows = m_windows != nullptr ? m_windows->open_windows(pid) : std::nullopt;
        found = m_open_windows.emplace(pid, std::move(windows)).first;
    }
    return found->second;
}

const std::vector<std::string>& ClientView::aliases(const PcConnection& connection) {
    auto found = m_aliases.find(connection.rustdesk_id);
    if (found == m_aliases.end()) {
        auto read = m_folders != nullptr
                        ? client_aliases(*m_folders, without_blanks(connection.rustdesk_id))
                        : std::vector<std::string>{};
        found = m_aliases.emplace(connection.rustdesk_id, std::move(read)).first;
    }
    return found->second;
}

bool ClientView::shows_pc(const ClientWindow& window, const PcConnection& connection) {
    const auto label = remote_desktop_label(window.title);
    return label && label_names_pc(*label, connection, aliases(connection));
}

std::vector<ClientWindow> ClientView::session_windows(std::uint32_t pid,
                                                      const PcConnection& connection) {
    std::vector<ClientWindow> found;
    if (const auto& windows = open_windows(pid)) {
        std::ranges::copy_if(*windows, std::back_inserter(found),
                             [&](const ClientWindow& w) { return shows_pc(w, connection); });
    }
    return found;
}

std::vector<std::uint64_t> ClientView::remote_desktop_windows(std::uint32_t pid) {
    std::vector<std::uint64_t> found;
    if (const auto& windows = open_windows(pid)) {
        for (const ClientWindow& window : *windows) {
            if (remote_desktop_label(window.title)) {
                found.push_back(window.handle);
            }
        }
    }
    return found;
}

bool ClientView::is_remote_desktop_window_open(std::uint32_t pid, std::uint64_t handle) {
    const auto& windows = open_windows(pid);
    return windows && std::ranges::any_of(*windows, [&](const ClientWindow& window) {
               return window.handle == handle && remote_desktop_label(window.title);
           });
}

void ClientView::close(const ClientWindow& window) {
    // A window that is gone already, or that refuses, leaves nothing for us to do.
    if (m_windows != nullptr) {
        (void)m_windows->close(window.handle);
    }
}

bool lives_in_copy(const TrackedSession& session, ClientView& client) {
    return session.handed_over || client.running_copy() == session.pid;
}

SessionVerdict judge_session(TrackedSession& session, const PcConnection* connection,
                             ClientView& client, std::chrono::milliseconds now) {
    const bool settled = now - session.started >= start_grace;
    if (!client.is_running(session.pid)) {
        if (session.handed_over) {
            return judge_end(client.processes().end_of(session.pid));
        }
        if (!settled) {
            const SessionVerdict verdict = judge_early_end(session, client);
            if (verdict.kind == SessionVerdict::Kind::HandedOver) {
                session.pid = verdict.copy;
                session.handed_over = true;
                (void)open_in_copy(session, connection, client, false);
            }
            return verdict;
        }
        // No check came during the grace: the session lives on where its window is open.
        if (const auto copy = client.other_running_copy(session.pid);
            copy && connection != nullptr && !client.session_windows(*copy, *connection).empty()) {
            session.pid = *copy;
            session.handed_over = true;
            (void)open_in_copy(session, connection, client, settled);
            return SessionVerdict::handed_over(*copy);
        }
        return judge_end(client.processes().end_of(session.pid));
    }
    if (!lives_in_copy(session, client)) {
        return SessionVerdict::live();
    }
    // A copy holds many sessions: this one lives while a window it may be in is open. Before
    // the grace is over its window may not be open yet.
    if (!open_in_copy(session, connection, client, settled) && settled) {
        return SessionVerdict::closed();
    }
    return SessionVerdict::live();
}

} // namespace halvorin
