// Importing 20,000 PCs from a CSV file against loading the same PCs from our JSON export.
#include "bench/ratio_reporter.h"
#include "bench/unsaved_manager.h"
#include "lib/dispatch.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

namespace halvorin::bench {
namespace {

constexpr int pcs = 20000;

// Both sides are measured up to the list in memory.
std::unique_ptr<GuardedManager> empty_manager() {
    return std::make_unique<GuardedManager>(unsaved_environment());
}

// The input of both benchmarks, written from one manager so that the CSV file and the JSON text
// describe the same PCs.
struct Files {
    std::filesystem::path csv =
        std::filesystem::temp_directory_path() / "halvorin-bench-import.csv";
    std::string json;

    Files() {
        auto manager = empty_manager();
        // The comma inside each name has to be quoted or escaped in CSV, so the import is measured
        // on more than plain fields.
        for (int i = 0; i < pcs; ++i) {
            (void)dispatch(*manager, "add_connection",
                           {{"name", "서울 본사, 사무실 컴퓨터 " + std::to_string(i)},
                            {"rustdeskId", "123 456 " + std::to_string(100000 + i)},
                            {"password", "비밀번호-" + std::to_string(i)},
                            {"autoConnect", i % 2 == 0}});
        }
        // The payload is JSON whose value is a string holding the config; parsing takes off that
        // outer layer and leaves the text load_config is given.
        json = nlohmann::json::parse(dispatch(*manager, "save_config", {}).payload);
        (void)dispatch(*manager, "export_csv", {{"path", csv.string()}, {"passwords", true}});
    }
    ~Files() { std::filesystem::remove(csv); }
};

Files& files() {
    // Built on the first call. Both benchmarks call this while preparing their arguments, before
    // the timed loop, so the 20,000 additions are not measured.
    static Files instance;
    return instance;
}

template <typename Load>
void run(benchmark::State& state, Load load) {
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets its own empty manager, or later ones would load into a list already
        // filled. Building it, and destroying it below, happen with the clock paused.
        auto manager = empty_manager();
        state.ResumeTiming();
        auto result = load(*manager);
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}

void ours_import_csv(benchmark::State& state) {
    // Only the path is passed, so reading the file is part of the measured time; load_config gets
    // its text from memory.
    const nlohmann::json args{{"path", files().csv.string()}};
    run(state, [&](GuardedManager& m) { return dispatch(m, "import_csv", args); });
}

void load_config_of_the_same_pcs(benchmark::State& state) {
    const nlohmann::json args{{"json", files().json}};
    run(state, [&](GuardedManager& m) { return dispatch(m, "load_config", args); });
}

BENCHMARK(ours_import_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(load_config_of_the_same_pcs)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace halvorin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    halvorin::bench::RatioReporter reporter({
        {"ours_import_csv", "load_config_of_the_same_pcs", 1.5},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
