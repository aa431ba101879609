#pragma once

#include "connection/online_protocol.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace halvorin {

// Where the online query goes: the rendezvous server's host, on the port below its own.
struct OnlineServer {
    std::string host;
    std::uint16_t port = 21115;
};

// The built-in server, unless HALVORIN_ONLINE_QUERY_SERVER ("HOST:PORT") names another one,
// as the tests' stand-in.
OnlineServer online_server(const std::string& server_address);

// Asks the server about these IDs, 1,000 to a request; whatever goes wrong leaves the PCs of
// that request unknown.
std::vector<OnlineState> ask_online_states(const OnlineServer& server,
                                           std::span<const std::string> ids);

// The states the last queries found, by ID, and at most one query under way on a thread of its
// own, so that a caller never waits for the network.
class OnlineStates {
  public:
    // A time that only goes forward.
    using Time = std::chrono::milliseconds;
    static constexpr std::chrono::seconds refresh_after{6};
    // With more IDs than one request takes, the ones not asked for are asked this seldom.
    static constexpr std::chrono::seconds everyone_after{60};

    explicit OnlineStates(OnlineServer server) : m_server(std::move(server)) {}
    OnlineStates(const OnlineStates&) = delete;
    OnlineStates& operator=(const OnlineStates&) = delete;
    // Lets a query under way finish its current request.
    ~OnlineStates();

    // What is known of `all`; starts a query when the last one began `refresh_after` ago or
    // more and none runs: of `first` (the PCs the operator sees), and of all of them when the
    // last such round began `everyone_after` ago or more, or when they fit in one request.
    std::vector<OnlineState> known(const std::vector<std::string>& all,
                                   const std::vector<std::string>& first, Time now);
    // Asks now and waits for the answer.
    std::vector<OnlineState> ask_now(const std::vector<std::string>& ids);

  private:
    void remember(std::span<const std::string> ids, std::span<const OnlineState> states);

    OnlineServer m_server;
    std::mutex m_mutex;
    std::unordered_map<std::string, OnlineState> m_known;
    std::optional<Time> m_last_query;
    std::optional<Time> m_last_round;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_worker;
};

} // namespace halvorin
