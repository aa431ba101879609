/*
 * Times the manager's health check over 500 running client processes against a loop of bare kill
 * probes on the same process ids. One object in main owns the temporary folder, the manager and
 * the processes, and the benchmarks reach it through a global pointer. It is built before the run
 * and destroyed when main returns, so the processes stay up throughout the measurements.
 */
#include "bench/ratio_reporter.h"
#include "connection/connection_manager.h"
#include "platform/linux/clock_linux.h"
#include "platform/linux/processes_linux.h"
#include "platform/linux/sodium_random.h"
#include "platform/linux/sodium_secret_protector.h"

#include <cstdlib>
#include <signal.h>
#include <unistd.h>

namespace halvorin::bench {
namespace {

// Also the number of process ids that must remain after the health benchmark.
constexpr int client_count = 500;

// Places the application data below the temporary root, so that whatever is stored there goes when
// the root is deleted.
class TemporaryFolders final : public Folders {
  public:
    explicit TemporaryFolders(std::filesystem::path root) : m_root(std::move(root)) {}
    std::optional<std::filesystem::path> roaming_app_data() const override {
        return m_root / "config";
    }
    std::optional<std::filesystem::path> downloads() const override { return std::nullopt; }
    std::optional<std::filesystem::path> desktop() const override { return std::nullopt; }
    std::optional<std::filesystem::path> own_executable() const override { return std::nullopt; }

  private:
    std::filesystem::path m_root;
};

// 500 connections whose fake clients all run.
struct RunningClients {
    std::filesystem::path root;
    std::unique_ptr<ConnectionManager> manager;
    std::vector<pid_t> pids;

    RunningClients() {
        // mkdtemp replaces the six X characters in place with a unique ending, which is why it
        // needs a writable string and not a temporary path.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "halvorin-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        // One clock serves both the manager and the secret protector.
        auto clock = std::make_shared<LinuxClock>();
        Environment environment{
            .folders = std::make_shared<TemporaryFolders>(root),
            .clock = clock,
            .random = std::make_shared<SodiumRandom>(),
            .secrets = std::make_shared<SodiumSecretProtector>(root / "key", clock),
            .processes = std::make_shared<LinuxProcesses>(),
            .client_windows = nullptr,
        };
        manager = std::make_unique<ConnectionManager>(environment);
        manager->set_rustdesk_path(HALVORIN_FAKE_CLIENT_PATH);
        for (int i = 0; i < client_count; ++i) {
            manager->add_connection("PC " + std::to_string(i), std::to_string(100000 + i), "pw",
                                    false);
        }
        manager->start_all();
        // Copied once, so that the reference loop walks a plain vector and does not call the
        // manager.
        for (const auto& entry : manager->process_ids()) {
            pids.push_back(static_cast<pid_t>(entry.second));
        }
    }
    // The destructor ends processes and deletes a folder, so only one object may own them.
    RunningClients(const RunningClients&) = delete;
    RunningClients& operator=(const RunningClients&) = delete;
    ~RunningClients() {
        // The manager goes first, so the folder is not deleted while the manager and its clients
        // can still use it.
        manager.reset(); // kills every client
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// Set by main before the run; the benchmarks use it unchecked.
RunningClients* clients = nullptr;

void ours_check_health(benchmark::State& state) {
    for (auto _ : state) {
        auto list = clients->manager->check_health();
        benchmark::DoNotOptimize(list);
    }
    // Checked after the timed loop so that it costs no measured time. With 499 ids left, the run
    // is reported as an error, as its time would cover fewer clients than the reference probes.
    if (clients->manager->process_ids().size() != client_count) {
        state.SkipWithError("a client ended during the run");
    }
}

void bare_kill_probe_loop(benchmark::State& state) {
    for (auto _ : state) {
        int alive = 0;
        for (const pid_t pid : clients->pids) {
            // Signal 0 delivers nothing; kill only checks that the process exists and may be
            // signalled. That is one system call per client, 500 per iteration.
            alive += ::kill(pid, 0) == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(alive);
    }
}

BENCHMARK(ours_check_health)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_kill_probe_loop)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace halvorin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    halvorin::bench::RunningClients running;
    halvorin::bench::clients = &running;
    // The health check may take twice as long as the bare probes: 300 µs against 200 µs is 1.5 and
    // meets the target.
    halvorin::bench::RatioReporter reporter({{"ours_check_health", "bare_kill_probe_loop", 2.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
