#include "connection/connection_manager.h"
#include "connection/local_time_text.h"

namespace halvorin {

namespace {

constexpr std::string_view reconnect_failed = "자동 재연결 실패";
// Tries in a row, each failing this soon after its start, after which auto-reconnect gives up.
constexpr unsigned max_failed_tries = 3;
constexpr std::chrono::milliseconds failed_try_window = std::chrono::minutes(1);

// A record in another state keeps it when its session ends: the session is dropped without a
// reconnect.
bool is_tracked_status(const ConnectionStatus& status) {
    return status.is(ConnectionStatus::Kind::Connected) ||
           status.is(ConnectionStatus::Kind::Reconnecting);
}

} // namespace

std::vector<PcConnection> ConnectionManager::check_health() {
    ClientView client = client_view();
    const auto now = m_environment.clock->steady();
    std::vector<std::string> ids;
    ids.reserve(m_sessions.size());
    for (const auto& entry : m_sessions) {
        ids.push_back(entry.first);
    }
    for (const std::string& id : ids) {
        const auto entry = m_sessions.find(id);
        if (entry == m_sessions.end()) {
            continue;
        }
        PcConnection* record = m_connections.find(id);
        const std::uint32_t started_pid = entry->second.pid;
        const SessionVerdict verdict = judge_session(entry->second, record, client, now);
        if (verdict.lives()) {
            if (entry->second.pid != started_pid) {
                release_unless_held(started_pid);
            }
            if (record != nullptr && record->status.is(ConnectionStatus::Kind::Reconnecting)) {
                record->status = ConnectionStatus::connected();
            }
            continue;
        }
        const TrackedSession session = entry->second;
        forget_session(id);
        if (record != nullptr && is_tracked_status(record->status)) {
            session_ended(*record, session, verdict);
        }
    }
    return get_connections();
}

void ConnectionManager::session_ended(PcConnection& record, const TrackedSession& session,
                                      const SessionVerdict& verdict) {
    // The operator closed it: never started again, whatever auto_connect says.
    if (verdict.kind == SessionVerdict::Kind::Closed) {
        m_failed_tries.erase(record.id);
        record.status = ConnectionStatus::disconnected();
        // Wraps at 2^32 like the counter it mirrors.
        record.reconnect_attempts += 1;
        return;
    }
    if (session.reconnect_try &&
        (verdict.kind == SessionVerdict::Kind::FailedStart ||
         m_environment.clock->steady() - session.started < failed_try_window)) {
        reconnect(record, true);
        return;
    }
    if (verdict.kind == SessionVerdict::Kind::FailedStart) {
        record.status = ConnectionStatus::error(verdict.failure);
        return;
    }
    if (!record.auto_connect) {
        record.status = ConnectionStatus::disconnected();
        record.reconnect_attempts += 1;
        return;
    }
    m_failed_tries.erase(record.id);
    reconnect(record, false);
}

// Each try counts in reconnect_attempts; a try that cannot even be launched fails at once.
void ConnectionManager::reconnect(PcConnection& record, bool after_failed_try) {
    for (;;) {
        if (after_failed_try && ++m_failed_tries[record.id] >= max_failed_tries) {
            m_failed_tries.erase(record.id);
            // Left alone until the operator connects it again.
            record.status = ConnectionStatus::error(std::string(reconnect_failed));
            return;
        }
        record.reconnect_attempts += 1;
        record.status = ConnectionStatus::reconnecting();
        if (client_exists()) {
            std::vector<std::uint64_t> copy_windows = copy_windows_now();
            if (auto pid = launch_client("--connect", record)) {
                track(record.id, *pid, true, std::move(copy_windows));
                record.last_connected = format_local_time(m_environment.clock->now_local());
                return;
            }
        }
        after_failed_try = true;
    }
}

} // namespace halvorin
