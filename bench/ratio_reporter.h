#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace halvorin::bench {

// Prints Google Benchmark's table, then each "ours" benchmark's time as a ratio of its
// reference measured in the same run, against the target ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string ours;
        std::string reference;
        double target;
    };

    explicit RatioReporter(std::vector<Pair> pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Returns false when a ratio misses its target.
    bool print_ratios() const {
        bool all_met = true;
        std::printf("\nratios against the reference of the same run:\n");
        for (const Pair& pair : m_pairs) {
            const auto ours = m_times.find(pair.ours);
            const auto reference = m_times.find(pair.reference);
            if (ours == m_times.end() || reference == m_times.end() || reference->second <= 0) {
                continue;
            }
            const double ratio = ours->second / reference->second;
            const bool met = ratio <= pair.target;
            all_met = all_met && met;
            std::printf("  %-40s %.3f (target <= %.2f) %s\n", pair.ours.c_str(), ratio,
                        pair.target, met ? "met" : "MISSED");
        }
        return all_met;
    }

private:
    std::vector<Pair> m_pairs;
    std::map<std::string, double> m_times;
};

} // namespace halvorin::bench
