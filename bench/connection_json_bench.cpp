/*
 * Times encoding and decoding of a 10,000-record connection list against nlohmann::json doing the
 * same work. The records are built once and encoded to indented text; that text feeds both
 * decoders, and the document nlohmann parses from it feeds both of its dumps, so each pair works
 * on the same data. main hands the pairs to RatioReporter, which looks the times up by benchmark
 * name after the run.
 */
#include "bench/ratio_reporter.h"
#include "connection/connection_json_reader.h"
#include "connection/connection_json_writer.h"

#include <nlohmann/json.hpp>

namespace halvorin::bench {
namespace {

std::vector<PcConnection> make_list(std::size_t count) {
    std::vector<PcConnection> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Every value follows from i, so each run measures the same data. For the 10,000 records
        // asked for here the id ends in 10000 to 19999, which keeps ids distinct and equally long,
        // while the last group of rustdesk_id runs from 100 to 999 and repeats after 900 records.
        // Record 7 is connected, does not auto-connect and has two reconnect attempts.
        list.push_back(PcConnection{
            .id = "7c9e6679-7425-40de-944b-e07fc1f9" + std::to_string(10000 + i),
            .name = "서울 본사 사무실 컴퓨터 " + std::to_string(i),
            .rustdesk_id = "123 456 " + std::to_string(100 + i % 900),
            .password = "비밀번호-" + std::to_string(i * 7919),
            .auto_connect = i % 2 == 0,
            .status = i % 10 == 0 ? ConnectionStatus::error("Halvorin를 찾을 수 없습니다.")
                                  : ConnectionStatus::connected(),
            .reconnect_attempts = static_cast<std::uint32_t>(i % 5),
            .last_connected = "2024-03-05 14:07:09",
            .tags = {},
        });
    }
    return list;
}

const std::vector<PcConnection>& list() {
    static const auto records = make_list(10000);
    return records;
}

const std::string& indented_text() {
    static const std::string text = encode_connections(list(), JsonLayout::Indented);
    return text;
}

const nlohmann::json& parsed() {
    static const nlohmann::json value = nlohmann::json::parse(indented_text());
    return value;
}

void ours_decode_indented(benchmark::State& state) {
    for (auto _ : state) {
        auto decoded = decode_connections(indented_text());
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * indented_text().size()));
}

void nlohmann_parse(benchmark::State& state) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(indented_text());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * indented_text().size()));
}

void ours_encode_indented(benchmark::State& state) {
    for (auto _ : state) {
        auto text = encode_connections(list(), JsonLayout::Indented);
        benchmark::DoNotOptimize(text);
    }
}

void nlohmann_dump_indented(benchmark::State& state) {
    for (auto _ : state) {
        // Two spaces per level; without an argument, dump writes everything on one line.
        auto text = parsed().dump(2);
        benchmark::DoNotOptimize(text);
    }
}

void ours_encode_compact(benchmark::State& state) {
    for (auto _ : state) {
        auto text = encode_connections(list(), JsonLayout::Compact);
        benchmark::DoNotOptimize(text);
    }
}

void nlohmann_dump_compact(benchmark::State& state) {
    for (auto _ : state) {
        auto text = parsed().dump();
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(ours_decode_indented)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_encode_indented)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_dump_indented)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_encode_compact)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_dump_compact)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace halvorin::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names must match the registered functions exactly: a pair with a side that was not
    // measured, as under a benchmark filter, is left out of the ratios. 4 ms against a reference
    // of 10 ms gives 0.4, which meets 0.5.
    halvorin::bench::RatioReporter reporter({
        {"ours_decode_indented", "nlohmann_parse", 0.5},
        {"ours_encode_indented", "nlohmann_dump_indented", 0.5},
        {"ours_encode_compact", "nlohmann_dump_compact", 0.5},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
