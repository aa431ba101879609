/*
 * Measures how long the get_connections command takes on a manager holding 1,000 PCs, against
 * nlohmann dumping the same answer from an already parsed document. A third benchmark asks with
 * the last revision, and is compared with the full answer. All three share one fixture, and none
 * of them changes its list.
 */
#include "bench/ratio_reporter.h"
#include "bench/unsaved_manager.h"
#include "lib/dispatch.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace halvorin::bench {
namespace {

struct Fixture {
    GuardedManager manager{unsaved_environment()};
    nlohmann::json list;

    Fixture() {
        for (int i = 0; i < 1000; ++i) {
            (void)dispatch(manager, "add_connection",
                           {{"name", "서울 본사 사무실 컴퓨터 " + std::to_string(i)},
                            {"rustdeskId", "123 456 " + std::to_string(i)},
                            {"password", "비밀번호-" + std::to_string(i)},
                            {"autoConnect", i % 2 == 0}});
        }
        // The command's own full answer, parsed once, so the reference serialises the same content
        // without going through dispatch.
        list = nlohmann::json::parse(dispatch(manager, "get_connections", {}).payload);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void ours_dispatch_get_connections(benchmark::State& state) {
    const nlohmann::json no_arguments = nlohmann::json::object();
    for (auto _ : state) {
        auto result = dispatch(fixture().manager, "get_connections", no_arguments);
        benchmark::DoNotOptimize(result);
    }
}

// A health tick's answer to a page that holds the last one: what changed since, here nothing.
void ours_get_connections_since_the_last_answer(benchmark::State& state) {
    // The first request asks from revision 0; each later one passes on the revision of the answer
    // before it. As nothing changes in between, those later answers have no new changes to report.
    std::uint64_t revision = 0;
    for (auto _ : state) {
        auto result = dispatch(fixture().manager, "get_connections", {{"since", revision}});
        // This parse is inside the timed loop, so its cost counts towards this benchmark's ratio.
        revision = nlohmann::json::parse(result.payload)["revision"].get<std::uint64_t>();
        benchmark::DoNotOptimize(result);
    }
}

void nlohmann_dump_of_the_list(benchmark::State& state) {
    for (auto _ : state) {
        auto text = fixture().list.dump();
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(ours_dispatch_get_connections)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_dump_of_the_list)->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_get_connections_since_the_last_answer)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace halvorin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The full answer is measured in the first pair and serves as the reference in the second. If
    // it takes 300 microseconds, the answer since a revision may take up to 150.
    halvorin::bench::RatioReporter reporter(
        {{"ours_dispatch_get_connections", "nlohmann_dump_of_the_list", 1.0},
         {"ours_get_connections_since_the_last_answer", "ours_dispatch_get_connections", 0.5}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
