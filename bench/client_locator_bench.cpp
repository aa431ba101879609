/*
 * Times the client search over a generated folder tree against a bare two-level walk of the same
 * tree. main builds the tree, publishes it through a global pointer and checks that the search
 * ends at the fallback path; only then do the registered benchmarks run. Both benchmarks reach the
 * tree through that pointer, so it has to outlive the run. The reporter finally prints the
 * search's time as a ratio of the walk's.
 */
#include "bench/ratio_reporter.h"
#include "connection/client_locator.h"
#include "platform/client_places.h"
#include "platform/files.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace halvorin::bench {
namespace {

namespace fs = std::filesystem;

// With 5 inner folders in each of 2000 outer ones, the walk meets 2000 + 10,000 = 12,000 folders
// below Downloads.
constexpr int outer_folders = 2000;
constexpr int inner_folders = 5;

// A Downloads folder full of unpacked downloads, none of them holding a client.
class DownloadsTree {
  public:
    DownloadsTree() {
        std::random_device random;
        // create_directory returns false when the folder already exists, so another number is
        // drawn until this process has made the root itself. The destructor deletes the root with
        // all it holds, so it must never be a folder that was there before.
        do {
            m_root = fs::temp_directory_path() / ("halvorin-bench-" + std::to_string(random()));
        } while (!fs::create_directory(m_root));
        for (int i = 0; i < outer_folders; ++i) {
            const fs::path outer = downloads() / ("download-" + std::to_string(i));
            for (int j = 0; j < inner_folders; ++j) {
                // Also makes Downloads and the outer folder when they do not exist yet.
                fs::create_directories(outer / ("part-" + std::to_string(j)));
            }
        }
        fs::create_directory(desktop());
    }
    // A copy would share the root, and the first of the two to be destroyed would delete the
    // folders under the other.
    DownloadsTree(const DownloadsTree&) = delete;
    DownloadsTree& operator=(const DownloadsTree&) = delete;
    ~DownloadsTree() {
        // The overload with an error code does not throw on a file system error, which would end
        // the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path downloads() const { return m_root / "Downloads"; }
    fs::path desktop() const { return m_root / "Desktop"; }
    fs::path executable() const { return m_root / "bin" / "halvorin-manager"; }

  private:
    fs::path m_root;
};

// Points the search at the generated tree and gives no application data folder. It keeps only a
// reference, so the tree must outlive it.
class TreeFolders final : public Folders {
  public:
    explicit TreeFolders(const DownloadsTree& tree) : m_tree(tree) {}
    std::optional<fs::path> roaming_app_data() const override { return std::nullopt; }
    std::optional<fs::path> downloads() const override { return m_tree.downloads(); }
    std::optional<fs::path> desktop() const override { return m_tree.desktop(); }
    std::optional<fs::path> own_executable() const override { return m_tree.executable(); }

  private:
    const DownloadsTree& m_tree;
};

// Null until main sets it; the benchmarks dereference it unchecked and so must run after that.
const DownloadsTree* tree = nullptr;

int count_clients(const fs::path& folder, const std::vector<fs::path>& names) {
    int found = 0;
    for (const fs::path& name : names) {
        // A name that cannot be tested counts as absent, because exists returns false on an error.
        std::error_code error;
        found += fs::exists(folder / name, error) ? 1 : 0;
    }
    return found;
}

// The least any scan of two levels must do: list each folder, test two names in each.
int reference_scan(const fs::path& downloads, const std::vector<fs::path>& names) {
    int found = 0;
    std::error_code error;
    for (fs::directory_iterator outer(downloads, error), end; !error && outer != end;
         outer.increment(error)) {
        std::error_code type_error;
        if (!outer->is_directory(type_error)) {
            continue;
        }
        found += count_clients(outer->path(), names);
        // Kept apart from the outer error, so that an unreadable folder ends only its own inner
        // loop and the walk goes on with the next outer folder.
        std::error_code inner_error;
        for (fs::directory_iterator inner(outer->path(), inner_error); !inner_error && inner != end;
             inner.increment(inner_error)) {
            if (inner->is_directory(type_error)) {
                found += count_clients(inner->path(), names);
            }
        }
    }
    return found;
}

void ours_find_rustdesk_path(benchmark::State& state) {
    const TreeFolders folders(*tree);
    for (auto _ : state) {
        auto path = find_rustdesk_path(folders);
        benchmark::DoNotOptimize(path);
    }
}

void reference_two_level_scan(benchmark::State& state) {
    std::vector<fs::path> names;
    // The names are converted before the timed loop, so that the reference pays for directory work
    // alone.
    for (const std::string& name : client_places().file_names) {
        names.push_back(path_from_text(name));
    }
    for (auto _ : state) {
        auto found = reference_scan(tree->downloads(), names);
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(ours_find_rustdesk_path)->Unit(benchmark::kMillisecond);
BENCHMARK(reference_two_level_scan)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace halvorin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const halvorin::bench::DownloadsTree tree;
    halvorin::bench::tree = &tree;
    // An installed client would spare the scan and make the comparison meaningless.
    const halvorin::bench::TreeFolders folders(tree);
    if (halvorin::find_rustdesk_path(folders) != halvorin::client_places().fallback_path) {
        std::fprintf(stderr, "a client is installed on this machine; the scan is not measured\n");
        return 1;
    }
    // Both names must equal the registered function names, since the reporter looks the times up
    // by name and passes over a pair it cannot find. The target allows 1.5 times the reference: 28
    // ms against 20 ms is 1.4 and meets it.
    halvorin::bench::RatioReporter reporter({
        {"ours_find_rustdesk_path", "reference_two_level_scan", 1.5},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
