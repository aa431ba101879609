#include "connection/online_states.h"

#include "platform/tcp_exchange.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace halvorin {

namespace {

constexpr std::size_t ids_per_request = 1000;
constexpr std::chrono::seconds network_timeout{3};

std::optional<OnlineServer> parse_server(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    unsigned port = 0;
    const std::string_view digits = text.substr(colon + 1);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size() || port == 0 ||
        port > 65535) {
        return std::nullopt;
    }
    return OnlineServer{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

std::vector<OnlineState> ask_one_request(const OnlineServer& server,
                                         std::span<const std::string> ids) {
    const std::vector<OnlineState> unknown(ids.size(), OnlineState::Unknown);
    const auto received = tcp_exchange(
        server.host, server.port, encode_online_request(ids), network_timeout,
        [&](std::string_view bytes) {
            return read_online_reply(bytes, ids.size()).kind != OnlineReply::Kind::Incomplete;
        },
        longest_online_reply(ids.size()) + 4);
    if (!received) {
        return unknown;
    }
    OnlineReply reply = read_online_reply(*received, ids.size());
    return reply.kind == OnlineReply::Kind::Answer ? std::move(reply.states) : unknown;
}

} // namespace

OnlineServer online_server(const std::string& server_address) {
    if (const char* chosen = std::getenv("HALVORIN_ONLINE_QUERY_SERVER");
        chosen != nullptr && *chosen != '\0') {
        if (auto server = parse_server(chosen)) {
            return *server;
        }
    }
    return OnlineServer{server_address};
}

std::vector<OnlineState> ask_online_states(const OnlineServer& server,
                                           std::span<const std::string> ids) {
    std::vector<OnlineState> states;
    states.reserve(ids.size());
    for (std::size_t start = 0; start < ids.size(); start += ids_per_request) {
        const auto part = ask_one_request(
            server, ids.subspan(start, std::min(ids_per_request, ids.size() - start)));
        states.insert(states.end(), part.begin(), part.end());
    }
    return states;
}

OnlineStates::~OnlineStates() {
    m_stopping = true;
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void OnlineStates::remember(std::span<const std::string> ids, std::span<const OnlineState> states) {
    const std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < ids.size() && i < states.size(); ++i) {
        m_known[ids[i]] = states[i];
    }
}

std::vector<OnlineState> OnlineStates::known(const std::vector<std::string>& all,
                                             const std::vector<std::string>& first, Time now) {
    if (!m_running && (!m_last_query || now - *m_last_query >= refresh_after)) {
        if (m_worker.joinable()) {
            m_worker.join();
        }
        std::vector<std::string> asked = first;
        if (all.size() <= ids_per_request || !m_last_round ||
            now - *m_last_round >= everyone_after) {
            asked = all;
            m_last_round = now;
        }
        m_last_query = now;
        if (!asked.empty()) {
            m_running = true;
            m_worker = std::thread([this, asked = std::move(asked)] {
                for (std::size_t start = 0; start < asked.size() && !m_stopping;
                     start += ids_per_request) {
                    const std::span<const std::string> part(
                        asked.data() + start, std::min(ids_per_request, asked.size() - start));
                    remember(part, ask_online_states(m_server, part));
                }
                m_running = false;
            });
        }
    }
    std::vector<OnlineState> states;
    states.reserve(all.size());
    const std::lock_guard lock(m_mutex);
    for (const std::string& id : all) {
        const auto found = m_known.find(id);
        states.push_back(found != m_known.end() ? found->second : OnlineState::Unknown);
    }
    return states;
}

std::vector<OnlineState> OnlineStates::ask_now(const std::vector<std::string>& ids) {
    auto states = ask_online_states(m_server, ids);
    remember(ids, states);
    return states;
}

} // namespace halvorin
