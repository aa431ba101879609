/*
 * Collects the process's counters and writes them in the Prometheus text format. Requests are
 * recorded under a mutex, by route and method, and render holds the same mutex throughout, so a
 * request shows up in its status count, buckets and sum together or not at all. The database,
 * cache and connection figures are separate atomics read with relaxed order, so they may be
 * slightly out of step with the request counts.
 */
#include "ops/metrics.h"

#include <cstdio>

namespace halvorin::account {

namespace {

// At most nine significant digits, which hides binary rounding: 0.1 is written as 0.1. The longest
// such text fits well within the 32 bytes.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Values go in unescaped, so neither may hold a quote, a backslash or a line break.
std::string labels(std::string_view route, std::string_view method) {
    return "route=\"" + std::string(route) + "\",method=\"" + std::string(method) + "\"";
}

void family(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

} // namespace

Metrics& process_metrics() {
    // Built on the first call, which the language makes safe between threads; all callers share
    // this instance.
    static Metrics metrics;
    return metrics;
}

void Metrics::record_request(std::string_view route, std::string_view method, int status,
                             std::chrono::microseconds took) {
    const double seconds = static_cast<double>(took.count()) / 1e6;
    std::lock_guard lock(m_mutex);
    Latency& latency = m_latency[RouteKey{route, method}];
    ++latency.by_status[status];
    // No break after a match, because the buckets are cumulative: with bounds of 0.1, 0.5 and 1, a
    // request of 0.3 seconds raises the last two. One slower than the highest bound raises none
    // and shows in count alone.
    for (std::size_t index = 0; index < bucket_bounds.size(); ++index) {
        if (seconds <= bucket_bounds[index]) {
            ++latency.buckets[index];
        }
    }
    ++latency.count;
    latency.sum += seconds;
    // A 401 counts as a failed sign-in on these two routes only; elsewhere it adds to the status
    // count alone.
    const bool signs_in = route == "auth_login" || route == "auth_login_second";
    if (signs_in && status == 401) {
        ++m_sign_in_failures;
    }
    if (status == 429) {
        ++m_throttle_refusals;
    }
}

std::string Metrics::render() const {
    std::string out;
    std::lock_guard lock(m_mutex);
    family(out, "halvorin_requests_total", "counter", "Requests answered, by route and status.");
    for (const auto& [key, latency] : m_latency) {
        for (const auto& [status, count] : latency.by_status) {
            out += "halvorin_requests_total{" + labels(key.route, key.method) + ",status=\"" +
                   std::to_string(status) + "\"} " + std::to_string(count) + "\n";
        }
    }
    family(out, "halvorin_request_duration_seconds", "histogram",
           "Time from a request read whole to its reply written.");
    // A second pass over the same map, since the format wants the lines of one family together
    // under its header.
    for (const auto& [key, latency] : m_latency) {
        const std::string route = labels(key.route, key.method);
        for (std::size_t index = 0; index < bucket_bounds.size(); ++index) {
            out += "halvorin_request_duration_seconds_bucket{" + route + ",le=\"" +
                   number(bucket_bounds[index]) + "\"} " + std::to_string(latency.buckets[index]) +
                   "\n";
        }
        // The +Inf bucket takes in every request, so it is the count itself and needs no stored
        // bucket.
        out += "halvorin_request_duration_seconds_bucket{" + route + ",le=\"+Inf\"} " +
               std::to_string(latency.count) + "\n";
        out += "halvorin_request_duration_seconds_sum{" + route + "} " + number(latency.sum) + "\n";
        out += "halvorin_request_duration_seconds_count{" + route + "} " +
               std::to_string(latency.count) + "\n";
    }
    // Writes a family of a single sample without labels; the gauge further down is written by hand
    // because the type here is fixed.
    const auto counter = [&out](const char* name, const char* help, std::uint64_t value) {
        family(out, name, "counter", help);
        out += std::string(name) + " " + std::to_string(value) + "\n";
    };
    counter("halvorin_sign_in_failures_total",
            "Sign-ins refused for a wrong name, password or code.", m_sign_in_failures);
    counter("halvorin_throttle_refusals_total", "Requests answered 429 by the throttle.",
            m_throttle_refusals);
    counter("halvorin_database_errors_total", "Database statements that failed.",
            m_database_errors.load(std::memory_order_relaxed));
    counter("halvorin_database_retries_total",
            "Transactions run again after a clash with another one.",
            m_database_retries.load(std::memory_order_relaxed));
    counter("halvorin_reply_cache_hits_total", "Pulls answered from the reply cache.",
            m_cache_hits.load(std::memory_order_relaxed));
    counter("halvorin_reply_cache_misses_total", "Pulls that had to read the store.",
            m_cache_misses.load(std::memory_order_relaxed));
    family(out, "halvorin_open_connections", "gauge", "Client connections open now.");
    out += "halvorin_open_connections " +
           std::to_string(m_open_connections.load(std::memory_order_relaxed)) + "\n";
    return out;
}

} // namespace halvorin::account
