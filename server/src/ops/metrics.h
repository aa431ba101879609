#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace halvorin::account {

// The process's counters for the metrics page, in the Prometheus text format. One set per
// process: the transport, the stores and the cache count into it from wherever they are.
class Metrics {
  public:
    static constexpr std::array<double, 12> bucket_bounds = {
        0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5, 5.0};

    // route and method: texts of static storage from a fixed set, never what a client chose;
    // they are kept as they are, so that counting a request allocates nothing.
    void record_request(std::string_view route, std::string_view method, int status,
                        std::chrono::microseconds took);
    void connection_opened() { m_open_connections.fetch_add(1, std::memory_order_relaxed); }
    void connection_closed() { m_open_connections.fetch_sub(1, std::memory_order_relaxed); }
    void database_error() { m_database_errors.fetch_add(1, std::memory_order_relaxed); }
    void database_retry() { m_database_retries.fetch_add(1, std::memory_order_relaxed); }
    void cache_lookup(bool hit) {
        (hit ? m_cache_hits : m_cache_misses).fetch_add(1, std::memory_order_relaxed);
    }

    std::string render() const;

  private:
    struct RouteKey {
        std::string_view route;
        std::string_view method;
        auto operator<=>(const RouteKey&) const = default;
    };
    struct Latency {
        std::array<std::uint64_t, bucket_bounds.size()> buckets{};
        std::uint64_t count = 0;
        double sum = 0;
        std::map<int, std::uint64_t> by_status;
    };

    mutable std::mutex m_mutex;
    std::map<RouteKey, Latency> m_latency;
    std::uint64_t m_sign_in_failures = 0;
    std::uint64_t m_throttle_refusals = 0;
    std::atomic<std::int64_t> m_open_connections = 0;
    std::atomic<std::uint64_t> m_database_errors = 0;
    std::atomic<std::uint64_t> m_database_retries = 0;
    std::atomic<std::uint64_t> m_cache_hits = 0;
    std::atomic<std::uint64_t> m_cache_misses = 0;
};

Metrics& process_metrics();

} // namespace halvorin::account
